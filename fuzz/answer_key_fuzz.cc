// Counting and looking up a key against the rules written out step by step.
#include <algorithm>

#include "answer_key.h"
#include "memfile.h"
#include "reference.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::MemFile file(bytes);
  TextFile f;
  std::string err;
  FUZZ_CHECK(f.open(file.path(), &err));
  std::int64_t kolvo = count_entries(f);
  FUZZ_CHECK(kolvo == reference::count_entries(bytes));
  reference::Reader r{bytes};
  for (std::int64_t q = 1; q <= std::min<std::int64_t>(kolvo + 2, 400); ++q)
    FUZZ_CHECK(answer_for(f, q) == answer_digit(r.read_at(q - 1)));
  return 0;
}
