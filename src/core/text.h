// Small helpers on UTF-8 text, shared by the readers of tests and the checks of banks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quizgate {

// The columns a line of the question bank holds, inside the screen's 80.
constexpr int kTextColumns = 78;

// The length of the valid UTF-8 sequence at s[i], with the character it encodes in *cp,
// or 0 when it is not valid (overlong forms, surrogates and values past U+10FFFF are not).
size_t utf8_decode(std::string_view s, size_t i, std::uint32_t* cp);

// The length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t utf8_length(std::string_view s, size_t i);

// The offset of the first byte that does not start a valid UTF-8 sequence, or -1. Bytes
// equal to skip (a separator that is no character) are passed over; -1 passes none.
std::int64_t first_invalid_utf8(std::string_view s, int skip = -1);

// Text from a file, a record or a command line as every message and listing prints it:
// each control character (C0 with tab and line feed, DEL, C1) and each bidirectional
// control (U+202A..U+202E, U+2066..U+2069) as the console's stand-in '?', as are bytes
// that are not UTF-8; never a command to the terminal, nor text that turns a line around.
std::string shown(std::string_view text);

// The columns s takes on a terminal that shows one column a character.
size_t columns(std::string_view s);

// s without the blanks (space, tab, carriage return, line feed) at its end, its start, or
// both.
std::string_view trim_right(std::string_view s);
std::string_view trim(std::string_view s);

// Drops the empty lines at the end of lines.
void trim_blank_lines(std::vector<std::string>* lines);

// s trimmed, each run of blanks inside it one space: a name on one line.
std::string collapse_blanks(std::string_view s);

// Calls each(part) for the parts of s between the c's, in turn: n of them give n + 1 parts.
template <typename Each>
void for_each_part(std::string_view s, char c, Each&& each) {
  for (;;) {
    size_t at = s.find(c);
    each(s.substr(0, at));
    if (at == std::string_view::npos) return;
    s.remove_prefix(at + 1);
  }
}

// s split at every c; n separators give n + 1 parts.
std::vector<std::string_view> split(std::string_view s, char c);

// Calls each(number, line) for the lines of a text file, numbered from 1, each without its
// line feed: a last line feed ends the last line, and an empty text has no line.
template <typename Each>
void for_each_line(std::string_view text, Each&& each) {
  if (text.empty()) return;
  if (text.back() == '\n') text.remove_suffix(1);
  int number = 0;
  for_each_part(text, '\n', [&](std::string_view line) { each(++number, line); });
}

// lines as one line: each trimmed, the empty ones dropped, the rest joined by a space (as
// an option written over several lines reads).
std::string joined_lines(const std::vector<std::string>& lines);

// "what path: " and the reason errno gives, as every message about a file says it.
std::string error_text(const std::string& what, const std::string& path);

// "no", "one", ... "ten" for n, as a message says it; "too many" beyond.
const char* count_word(size_t n);

}  // namespace quizgate
