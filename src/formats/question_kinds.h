// Which of a source's questions a test asks, and how: every one an answer digit answers
// (two to four options; true-false asked as two), one of five or more options cut to four
// where the instructor chose it, and the rest passed over with the reason, so that a
// course's whole export builds a test of what can be asked of it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "question.h"

namespace quizgate {

struct CodePage;

// What the instructor chose for the questions that cannot be asked as they stand.
struct AskChoices {
  bool cut_to_four = false;  // ask a question of five or more options with four
  bool strict = false;       // refuse, rather than pass over, a question that is not asked
  std::string true_word = "True", false_word = "False";  // a true-false question's options
};

// The words of "Wahr/Falsch" (each trimmed) into *t and *f: false, with both left, unless
// the text is two words that are not empty around one "/".
bool true_false_words(std::string_view spelled, std::string* t, std::string* f);

// A question that is not asked, as the summary counts it and the list names it.
struct PassedOver {
  int line = 0;
  std::string name;  // as refusals name it ("\"Title\""), or empty
  std::string kind;  // the summary's word ("short-answer")
  std::string why;   // what it is and why it is not asked
};

// The kind's word as a phrase, with its article: "an essay question", "a short-answer question".
std::string question_of_kind(std::string_view word);

// Whether percent is a grade Moodle's importers accept: one of its fixed fractions (100, 90,
// 83.33333, 80, 75, 70, 66.66667, 60, 50, 40, 33.33333, 30, 25, 20, 16.66667, 14.28571, 12.5,
// 11.11111, 10, 5, 0) or their negatives, within the 0.001 Moodle allows. An importer refuses
// a whole file for one grade that is none of them.
bool moodle_grade(double percent);

// The refusal of the grade spelled as it is written, percent, which moodle_grade refuses:
// "grade 33 is not one Moodle accepts (...)", with the nearest it accepts.
std::string moodle_grade_refusal(std::string_view spelled, double percent);

// Decides each question in turn: the ones a test asks stay in *questions, in their order (a
// true-false one given its two options, one of five or more options cut to four where
// choices say so, counted in *cut); every other one is taken out, into passed, or, when
// choices.strict, into errors as a refusal with its line and name. A question whose own
// refusal is the source's fault (no right answer, one option) stays for validate_questions.
void ask_questions(std::vector<SourceQuestion>* questions, const AskChoices& choices,
                   std::vector<PassedOver>* passed, std::int64_t* cut,
                   std::vector<Finding>* errors);

// Takes out of *questions, as ask_questions does, every question whose text the bank would hold
// in more than kMaxTextBytes (in code page cp, UTF-8 when null), which every command that reads a
// bank refuses: into passed, or into errors when choices.strict. Run on questions fitted to the
// bank, as they are laid out.
void pass_over_long_texts(std::vector<SourceQuestion>* questions, const CodePage* cp,
                          const AskChoices& choices, std::vector<PassedOver>* passed,
                          std::vector<Finding>* errors);

// How many questions of each kind were passed over: what a summary needs of them, in
// memory that grows with the kinds, not with the test.
using PassedOverCounts = std::map<std::string, std::int64_t>;
void count_passed_over(const std::vector<PassedOver>& passed, PassedOverCounts* counts);

// The refusal of a source with fewer than a test's questions to ask, at its last line:
// "14 questions; a test needs at least 15" when none was passed over, else how many can be
// asked and what was passed over.
Finding too_few_questions(std::int64_t askable, const PassedOverCounts& passed, int last_line);

// Keeps q's right option and three others, in their order, the others chosen by the
// question's text and options alone: the same question is always cut the same way.
void cut_to_four(SourceQuestion* q);

// "12 questions passed over: 5 short-answer, 4 matching, 3 essay", the kinds by count, most
// first; empty for none.
std::string passed_over_summary(const PassedOverCounts& passed);

// The right answers of a test as they are dealt so far, for spread_answer.
struct AnswerSpread {
  std::array<std::int64_t, 4> letters{};   // right answers on each letter
  std::array<std::int64_t, 4> expected{};  // each letter's fair share, in 60ths of a question
};

// Moves q's right option to the letter that is furthest below its fair share of the test
// so far (a question of n options gives each of its letters 1/n of one), swapping it with
// the option there; a tie goes by the question's text, so that the key shows no pattern.
// The same questions in the same order are always dealt the same way, and no letter ends
// more than a question above its share.
void spread_answer(SourceQuestion* q, AnswerSpread* spread);

}  // namespace quizgate
