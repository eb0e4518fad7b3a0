// Tests as instructors write them: Moodle's Aiken and GIFT formats, and the bank's own
// layout of a question on the student's 80x25 screen.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quizgate {

// One multiple-choice question with four options, UTF-8.
struct SourceQuestion {
  int line = 0;                   // where it starts in its source
  std::vector<std::string> text;  // the question's lines
  std::array<std::string, 4> options;
  int answer = 0;               // 0..3: the right option
  std::vector<int> text_lines;  // the source line of each text line, where known
  std::array<int, 4> option_lines{};
};

struct SourceMessage {
  int line;  // 0 when it concerns the whole file
  std::string message;
};

// Reads a test in Aiken format. False when anything is refused; every refusal is in
// errors, with its line. With utf8_bank, characters whose UTF-8 form holds the separator
// byte are refused; a bank written in a code page checks its own bytes instead.
bool read_aiken(std::string_view bytes, std::vector<SourceQuestion>* questions,
                std::vector<SourceMessage>* errors, bool utf8_bank = true);

// Reads a test in GIFT format: multiple-choice questions with one right answer and four
// answers. Other kinds of question are refused with their line.
bool read_gift(std::string_view bytes, std::vector<SourceQuestion>* questions,
               std::vector<SourceMessage>* errors, bool utf8_bank = true);

// The bank text of a question: a blank line, the question wrapped to the screen, a blank
// line and the options numbered 1 to 4. Lines end in a bare 10, which shows as one line
// break.
std::string bank_text(const SourceQuestion& q);

// Takes a bank text apart again: false when it does not end in four numbered options.
bool parse_bank_text(std::string_view shown, SourceQuestion* q);

// The question as Aiken source, with the answer letter, or "?" when answer is -1.
std::string aiken_text(const SourceQuestion& q);

// The rows a bank text takes on an 80-column screen.
int screen_rows(std::string_view text);

}  // namespace quizgate
