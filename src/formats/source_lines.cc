#include "source_lines.h"

#include <cstring>

namespace quizgate {

std::vector<SourceLine> source_lines(std::string_view bytes) {
  std::vector<SourceLine> lines;
  for_each_source_line(bytes, [&](int number, std::string_view text) {
    lines.push_back({number, std::string(text)});
  });
  return lines;
}

bool scan_lines(LineScan* scan, std::string_view b) {
  if (scan->long_line) return false;
  auto too_long = [&](size_t more) {
    scan->long_line = scan->length + static_cast<std::int64_t>(more) > kMaxSourceLine;
    return scan->long_line;
  };
  size_t i = 0;
  if (scan->after_cr && !b.empty() && b[0] == '\n') i = 1;  // the LF of a CR LF
  if (!b.empty()) scan->after_cr = false;
  while (i < b.size()) {
    // Lines end at LF mostly: a CR is looked for only between two LFs.
    const void* hit = std::memchr(b.data() + i, '\n', b.size() - i);
    size_t end = hit ? static_cast<size_t>(static_cast<const char*>(hit) - b.data()) : b.size();
    size_t at = i;
    while (const void* cr = std::memchr(b.data() + at, '\r', end - at)) {
      size_t c = static_cast<size_t>(static_cast<const char*>(cr) - b.data());
      if (too_long(c - at)) return false;
      scan->length = 0;
      ++scan->line;
      at = c + 1;
    }
    if (too_long(end - at)) return false;
    if (!hit) {
      scan->length += static_cast<std::int64_t>(end - at);
      scan->after_cr = b.back() == '\r';
      return true;
    }
    // An LF just after a CR is the end of the CR's line, counted already.
    if (!(end > i && b[end - 1] == '\r' && at == end)) {
      scan->length = 0;
      ++scan->line;
    }
    i = end + 1;
  }
  return true;
}

std::string long_line_message() {
  return "a line of more than " + std::to_string(kMaxSourceLine >> 10) +
         " KiB: more than any screen can show (25 lines of 80 columns)";
}

}  // namespace quizgate
