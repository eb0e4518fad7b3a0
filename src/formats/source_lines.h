// A source's lines as every reader numbers them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quizgate {

// One line of a source, numbered from 1, without its line end.
struct SourceLine {
  int number;
  std::string text;
};

// Splits bytes into lines at CR LF, CR or LF, after a leading byte-order mark; a stray
// byte-order mark elsewhere (an invisible leftover of pasting) is dropped.
std::vector<SourceLine> source_lines(std::string_view bytes);

// Calls each(number, text) for the lines source_lines gives, in turn, without a copy of
// each line: text lasts only for the call.
template <typename Each>
void for_each_source_line(std::string_view bytes, Each&& each) {
  constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  std::string stripped;
  // Most sources hold no stray mark: one look over all of them spares a look a line.
  const bool strays = bytes.find(kByteOrderMark) != std::string_view::npos;
  int number = 1;
  for (size_t i = 0; i < bytes.size();) {
    size_t end = i;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    std::string_view line = bytes.substr(i, end - i);
    if (!strays || line.find(kByteOrderMark) == std::string_view::npos) {
      each(number++, line);
    } else {
      stripped.assign(line);
      for (size_t at; (at = stripped.find(kByteOrderMark)) != std::string::npos;)
        stripped.erase(at, kByteOrderMark.size());
      each(number++, std::string_view(stripped));
    }
    if (end == bytes.size()) break;  // the last line, without a line end
    i = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
  }
}

// The longest line a line-based source (Aiken, GIFT) may hold, in bytes. A screen shows 25
// lines of 80 columns, 2,000 characters; a character takes at most 4 bytes of UTF-8, and
// even as an HTML character reference (up to 10 bytes, &#x10FFFF;) 2,000 characters take
// 20,000 bytes. A longer line holds more than any screen can show; 64 KiB is three times
// that, and keeps what a reader holds of one line, and so of one question, small.
constexpr std::int64_t kMaxSourceLine = 64 << 10;

// The most bytes a run of lines without a blank line may take in a GIFT source, where such
// a run is one question (or comments): four lines of the most, room for a question's text,
// its answers and their feedback, while a part of the source stays small.
constexpr std::int64_t kMaxGiftQuestion = 4 * kMaxSourceLine;

// The lengths of a source's lines, as source_lines numbers them, and of its runs of lines
// without a blank one, taken a block of bytes at a time (see scan_lines).
struct LineScan {
  std::int64_t max_run = 0;  // the bound on a run (kMaxGiftQuestion for GIFT), 0 for none
  std::int64_t length = 0;   // of the line being read, so far
  bool blank = true;         // it holds nothing but blanks so far
  std::int64_t run = 0;      // the bytes of the lines before it since the last blank one
  int run_line = 0;          // the first line of the run
  int line = 1;              // the number of the line being read
  bool after_cr = false;     // the bytes before ended in CR, so that an LF now ends nothing
  bool refused = false;
  bool long_run = false;  // refused for a run, not a line
};

// Takes the source's next bytes; false once they hold a line longer than kMaxSourceLine or
// a run longer than max_run (and on every call after), with scan->line the line where it
// starts. Memory does not grow.
bool scan_lines(LineScan* scan, std::string_view bytes);

// The refusal of what scan_lines found.
std::string long_line_message(const LineScan& scan);

}  // namespace quizgate
