// The question bank "system.scr": question texts, each followed by the separator byte 177.
// Question q (from 1) is the q-th text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textfile.h"

namespace quizgate {

constexpr char kQuestionBankFile[] = "system.scr";
constexpr unsigned char kSeparator = 177;

// A UTF-8 bank writes the byte 177 inside a character (ñ is C3 B1, б is D0 B1) as the two
// bytes 0xFF 0x31. UTF-8 has no byte 0xFF, and neither byte is 13, 26 or the separator, so
// the text rules and every reader of offsets work on such a bank as on any other. Only a
// lab whose code page is UTF-8 (is_utf8_name) has such a bank; any other bank's bytes are
// shown as they stand.
constexpr std::string_view kSeparatorEscape = "\xff\x31";

// Appends text, which must be valid UTF-8, to out with each byte 177 written as 0xFF 0x31.
void escape_utf8_bank(std::string_view text, std::string* out);

// Turns each 0xFF 0x31 of a UTF-8 bank's text back into the byte 177, in place. Any other
// byte, a 0xFF that no 0x31 follows included, stays as it is.
void unescape_utf8_bank(std::string* text);

// Fills position[1..question_count] with the offsets at which the texts of questions
// 1..question_count start (element 0 unused) by the text rules: a separator is found where
// read_at gives 177, searching from offset 1 on, so a 13 just before a separator makes it
// count twice and a separator at offset 0 is not counted. False when the file ends before the
// last question's start is found: the bank is short.
bool build_positions(TextFile& g, std::int64_t question_count, std::vector<std::int64_t>* position);

// The same scan, keeping only what a test run needs: starts[i] is the offset at which
// question questions[i] (1..question_count) starts, -1 for a number outside that range. The
// whole bank up to the last question is counted, so a short bank is found as above; memory
// does not grow with the bank.
bool build_positions(TextFile& g, std::int64_t question_count,
                     std::span<const std::int64_t> questions, std::span<std::int64_t> starts);

// How many texts the scan finds in g, counting no further than limit (at least 1): the
// largest question_count, up to limit, for which build_positions finds every start.
std::int64_t count_texts(TextFile& g, std::int64_t limit);

// The most bytes a question's text may take in a bank. A screen shows 25 lines of 80
// columns, 2,000 characters: a byte each in a code page, at most 4 in UTF-8, and a line
// end of two bytes for each of the 25 lines, some 8,000 bytes. A longer text holds more
// than any screen can show; 64 KiB is eight times that, and keeps what a command holds of
// one question small.
constexpr std::int64_t kMaxTextBytes = 64 << 10;

// The first of the questions 1..position.size()-1, whose texts start at position[q] (element 0
// unused), that runs more than kMaxTextBytes to its separator (or the end of the file), or
// 0 when none does. Reads only past the last start.
std::int64_t first_long_text(TextFile& g, const std::vector<std::int64_t>& position);

// What the screen shows of the text that starts at pos: its bytes up to the separator by
// the text rules, where a 13 shows as the next byte that is not 13. A 26 shows nothing;
// a text that runs to the end of the file without its separator is shown up to the end.
std::string question_text(TextFile& g, std::int64_t pos);

}  // namespace quizgate
