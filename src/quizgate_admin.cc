// quizgate-admin: makes, checks and exports a test's data files and sets the passwords.
#include <malloc.h>

#include "admin.h"
#include "catalog.h"

int main(int argc, char** argv) {
  // A run is short, and a pass over a long record takes and frees blocks of a few MiB over
  // and over, on many threads. Kept in the heap rather than mapped a block at a time, and
  // not given back to the kernel at each free, freed memory is used again: not faulted in
  // afresh page by page, with every CPU of the pass's threads told to forget the mapping.
  // The results of 100,000 attempts take a tenth less time. A larger block is still mapped
  // on its own, so that one that grows leaves no copies behind. Where the C library
  // refuses a setting, only the speed changes.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  quizgate::bind_catalogs(QUIZGATE_LOCALE_DIR);
  return quizgate::admin_main(argc - 1, argv + 1, QUIZGATE_SETTINGS_FILE);
}
