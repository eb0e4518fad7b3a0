#include "source_lines.h"

#include <algorithm>
#include <cstring>

#include "textfile.h"

namespace quizgate {

std::vector<SourceLine> source_lines(std::string_view bytes) {
  std::vector<SourceLine> lines;
  for_each_source_line(bytes, [&](int number, std::string_view text) {
    lines.push_back({number, std::string(text)});
  });
  return lines;
}

namespace {

// Whether the line being read, grown by more bytes, is too long, or its run: then refused.
bool too_long(LineScan* scan, std::string_view more) {
  if (scan->blank && more.find_first_not_of(" \t") != std::string_view::npos) scan->blank = false;
  std::int64_t length = scan->length + static_cast<std::int64_t>(more.size());
  if (length > kMaxSourceLine) {
    scan->refused = true;
  } else if (scan->max_run > 0 && !scan->blank && scan->run + length > scan->max_run) {
    scan->refused = scan->long_run = true;
    if (scan->run > 0) scan->line = scan->run_line;
  }
  return scan->refused;
}

void end_line(LineScan* scan) {
  if (scan->blank) {
    scan->run = 0;
  } else {
    if (scan->run == 0) scan->run_line = scan->line;
    scan->run += scan->length + 1;
  }
  scan->length = 0;
  scan->blank = true;
  ++scan->line;
}

// scan_lines for a source whose runs are not bounded (Aiken) and a block without a CR,
// where only each line's length matters: a line end is looked for once in each stretch
// of kMaxSourceLine bytes, from its end back, not once a line, and the lines are counted
// in one pass.
bool scan_lengths(LineScan* scan, std::string_view b) {
  size_t start = 0;                 // where the line being read starts in b
  std::int64_t had = scan->length;  // its bytes in the blocks before
  for (;;) {
    auto room = static_cast<size_t>(kMaxSourceLine - had);  // what it may still take
    size_t left = b.size() - start;
    size_t window = std::min(left, room + 1);  // its end lies in here, or it is too long
    const void* lf = memrchr(b.data() + start, '\n', window);
    if (lf == nullptr && left <= room) {
      scan->length = had + static_cast<std::int64_t>(left);
      break;
    }
    if (lf == nullptr) {
      scan->line += static_cast<int>(
          std::count(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
      scan->refused = true;
      return false;
    }
    start = static_cast<size_t>(static_cast<const char*>(lf) - b.data()) + 1;
    had = 0;
    if (left <= room) {
      scan->length = static_cast<std::int64_t>(b.size() - start);
      break;
    }
  }
  scan->line += static_cast<int>(std::count(b.begin(), b.end(), '\n'));
  scan->blank = false;  // not looked at where runs are not bounded
  return true;
}

}  // namespace

bool scan_lines(LineScan* scan, std::string_view b) {
  if (scan->refused) return false;
  if (b.empty()) return true;
  if (scan->max_run == 0 && !scan->after_cr && std::memchr(b.data(), '\r', b.size()) == nullptr)
    return scan_lengths(scan, b);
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
      if (too_long(scan, b.substr(at, c - at))) return false;
      scan->length += static_cast<std::int64_t>(c - at);
      end_line(scan);
      at = c + 1;
    }
    if (too_long(scan, b.substr(at, end - at))) return false;
    if (!hit) {
      scan->length += static_cast<std::int64_t>(end - at);
      scan->after_cr = b.back() == '\r';
      return true;
    }
    scan->length += static_cast<std::int64_t>(end - at);
    // An LF just after a CR is the end of the CR's line, ended already.
    if (!(end > i && b[end - 1] == '\r' && at == end)) end_line(scan);
    i = end + 1;
  }
  return true;
}

std::string long_line_message(const LineScan& scan) {
  if (scan.long_run)
    return "a question of more than " + std::to_string(scan.max_run >> 10) +
           " KiB without a blank line: more than any screen can show (25 lines of 80 columns)";
  return "a line of more than " + std::to_string(kMaxSourceLine >> 10) +
         " KiB: more than any screen can show (25 lines of 80 columns)";
}

}  // namespace quizgate
