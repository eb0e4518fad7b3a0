// A question as a test's source gives it, before the bank holds it: what every reader of a
// source makes and every writer of one takes.
#pragma once

#include <string>
#include <vector>

#include "finding.h"

namespace quizgate {

// The kinds of question passed over that every reader names alike, as build's summary
// counts them.
constexpr char kCannotShow[] = "that a text screen cannot show";
constexpr char kBlankOption[] = "with an option that shows blank";
constexpr char kNotATag[] = "with a < that HTML reads as a tag";
constexpr char kSeveralAnswers[] = "multiple-answer";
constexpr char kPartialCredit[] = "with partial credit";
constexpr char kClozeStyle[] = "with several sets of answers (cloze)";
constexpr char kRunTogether[] = "run together with the next (no blank line between)";
constexpr char kTooLong[] = "of more than 64 KiB";

// A question as its source gives it, UTF-8.
struct SourceQuestion {
  int line = 0;                   // where it starts in its source
  int end_line = 0;               // where it ends (Aiken's ANSWER: line), or 0
  std::vector<std::string> text;  // the question's lines
  std::vector<std::string> options;
  int answer = -1;              // the right option, from 0; -1 when none is named
  int right_answers = 1;        // how many options the source marks right
  std::vector<int> text_lines;  // the source line of each text line, where known
  std::vector<int> option_lines;
  bool shuffle = false;  // the source expects its reader to shuffle the options
  std::string name;      // how a refusal names it ("\"Title\""), or empty: its line does
  // A true-false question, asked as the bank's two words for them: answer 0 for true, 1 for
  // false, and no options until ask_questions gives them.
  bool true_false = false;
  // Why the question is not asked, when it is not: its kind as build's summary counts it
  // ("short-answer") and what it is and why; both empty for a question a test asks.
  std::string passed_over, why;
  int why_line = 0;  // where what it is passed over for stands, or 0: its line
};

}  // namespace quizgate
