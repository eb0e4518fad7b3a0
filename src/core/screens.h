// The student's screens as text, so that quizgate draws them and quizgate-admin shows
// and measures them with the same code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalog.h"

namespace quizgate {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

// What a question screen prints after clearing, in the texts t: the heading with the
// sequence position n, the question's text as the bank shows it, and the prompt for the
// answer.
std::string question_screen(const ScreenTexts& t, int n, std::string_view question);

// What a review screen prints after clearing: the heading, the text, the student's answer
// and the right one.
std::string review_screen(const ScreenTexts& t, int n, std::string_view question, char answer,
                          char correct);

// How many options a question's text as the bank shows it ends in, 2 to 4, by the number of
// its last option's first line ("N. " at a line's start; the lines of an option after its
// first start with blanks); 4 for a text that shows none (an old lab's).
int question_options(std::string_view question);

// What a line typed at a question screen (without its Enter) does for a question of that
// many options: the answer, '1' up to the last option's digit, when the line is that one key;
// kEmptyLine for an empty line, which the screen waits on past; 0 for any other line, which
// shows the screen again.
constexpr int kEmptyLine = -1;
int line_answer(std::string_view line, int options);

// The rows that text takes when it is printed from the top of a cleared 80-column screen,
// as the terminal shows it (UTF-8, a character a column, "\n" starting a new row, a line
// longer than the screen continuing on the next row); the row the cursor ends on counts.
int rows_on_screen(std::string_view text);

// The rows of the screen after text is printed from the top of a cleared 80x25 screen:
// the last kScreenRows rows when the text scrolls the top away. Trailing blanks dropped.
std::vector<std::string> visible_rows(std::string_view text);

}  // namespace quizgate
