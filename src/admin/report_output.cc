/*
 * Names what descriptor 1 is open on, has keep_output_private judge that descriptor, and turns the
 * outcome into an error or a confirmation.
 */
#include "report_output.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "atomic_write.h"

namespace quizgate {

std::string standard_output_name() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/fd/1", path, sizeof path - 1);
  // A pipe or socket links to text such as "pipe:[123]", which is no path.
  if (n <= 0 || path[0] != '/') return "standard output";
  return "standard output (" + std::string(path, static_cast<size_t>(n)) + ")";
}

bool private_standard_output(const Context& ctx) {
  PrivateOutput found;
  std::string err, name = standard_output_name();
  if (!keep_output_private(STDOUT_FILENO, name, &found, &err)) {
    error(err);
    return false;
  }
  if (found.made_private) confirm(ctx, name + ": made " + readers_of(found.mode));
  return true;
}

std::string readers_of(mode_t mode) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
  // Any group or other bit counts: 0640 & 077 is 040, so not private.
  return std::string((mode & 077) == 0 ? "for you alone to read" : "readable by others") +
         " (mode " + octal + ")";
}

}  // namespace quizgate
