// Moodle's GIFT format: the multiple-choice questions among its kinds.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "categories.h"
#include "question.h"

namespace quizgate {

// The characters GIFT gives a meaning of its own; a backslash before one stands for the
// character itself (and "\\n" for a line break).
constexpr std::string_view kGiftSpecialCharacters = "~=#{}:\\";

// A comment that says a GIFT file's options are in the order a bank should keep, as the
// tools' own export writes it; without it, GIFT's answers are shuffled, as Moodle does.
constexpr char kKeepOrderComment[] = "// quizgate: options in the bank's order";

// Reads the questions of a test in GIFT format as Moodle's importer reads them: questions
// between blank lines, a question's kind decided in Moodle's order, texts and answers shown
// per their format marker ([html], [moodle], [markdown], [plain]; Moodle's auto-format
// without one) through render_text. A multiple-choice question is taken (one of several
// answers too, where exactly one is right and the others weigh 0% or less), a true-false one
// as such; every other kind, a question of several right answers or of partial credit, and
// one a text screen cannot show come with passed_over set, to be passed over. What Moodle
// refuses too (a brace out of place, a weight that is no number) is refused with its line;
// each question's first refusal is in errors. validate_questions checks what a bank needs of
// the rest. Options are to be shuffled unless the file's first line that is not blank is
// kKeepOrderComment. Each $CATEGORY: line goes to categories, when given.
bool read_gift(std::string_view bytes, std::vector<SourceQuestion>* questions,
               std::vector<Finding>* errors, std::vector<CategoryMark>* categories = nullptr);

// The phases of reading one question, in the order read_gift runs them, each a function of
// what the phase before gives.

// A GIFT text with its escapes resolved: for each byte, whether it came from an escape (and
// so is never GIFT's syntax) and the line of the file it stands on.
struct GiftText {
  std::string s;
  std::string escaped;  // for each byte of s, 1 where it came from an escape; empty for none
  // Where each line of the file starts in s, and its number, in the order of s.
  std::vector<std::pair<size_t, int>> lines;

  void push(char c, bool from_escape, int line) {
    if (lines.empty() || lines.back().second != line) lines.emplace_back(s.size(), line);
    if (from_escape || !escaped.empty()) {
      escaped.resize(s.size(), 0);
      escaped.push_back(from_escape ? 1 : 0);
    }
    s.push_back(c);
  }
  // Whether s[i] came from an escape; whether it is c as GIFT's syntax.
  bool from_escape(size_t i) const { return !escaped.empty() && escaped[i]; }
  bool is(size_t i, char c) const { return i < s.size() && s[i] == c && !from_escape(i); }
  // The first c (or pair cc) in [from, to) that is GIFT's syntax, or npos.
  size_t find(char c, size_t from, size_t to) const;
  size_t find_pair(char c, size_t from, size_t to) const;
  // [*from, *to) without the blanks at its ends.
  void trim(size_t* from, size_t* to) const;
  GiftText slice(size_t from, size_t to) const;
  void slice_into(size_t from, size_t to, GiftText* t) const;  // into t's storage
  // *this = slice(from, to), in the storage it has.
  void keep(size_t from, size_t to);
  void append(const GiftText& t);
  // The line of s[i] (of the last byte past the end), or fallback for an empty text.
  int line_at(size_t i, int fallback) const;
};

// Appends one line of a file, numbered number, to t, its escapes resolved as Moodle resolves
// them: \\ is a backslash, \~ \= \# \{ \} \: the character, \n a line break; a backslash
// before anything else stays, as written, and the character after it keeps its meaning.
void append_gift_line(std::string_view line, int number, GiftText* t);

// 1. A question as its title and braces divide it.
struct GiftParts {
  std::string name;  // the title, quoted, when there is one: it names the question
  GiftText text;     // the text, with "_____" where a missing word's answers stand
  GiftText answers;  // between the braces, trimmed, general feedback (after ####) taken off
  int answers_line = 0, end_line = 0;  // of the { and the }
  std::string category;                // of a $CATEGORY: line, its path
  std::string pass_over;               // the kind of a block passed over as it stands
};
enum class GiftBlock { kQuestion, kDescription, kNothing, kCategory, kPassedOver, kRefused };

// The parts of the text between blank lines, block, whose first line that is not a comment
// is first_line: kNothing for comments; kCategory for a $CATEGORY: line alone, its path in
// parts->category; kDescription (its text in parts->text) for a text without braces;
// kPassedOver, with the kind in parts->pass_over and why in *refusal, for a block Moodle
// imports garbled: several sets of answers or answers in cloze syntax (kClozeStyle), or two
// questions with no blank line between them (kRunTogether); kRefused, with *refusal set, for
// a brace or title out of place (parts->name is set once the title is read).
GiftBlock split_gift_question(const GiftText& block, int first_line, GiftParts* parts,
                              Finding* refusal);

// 2. The kind of question its answers make, decided in the order Moodle decides it.
enum class GiftKind { kMultipleChoice, kEssay, kNumerical, kMatching, kTrueFalse, kShortAnswer };
GiftKind gift_kind(const GiftText& answers);
const char* gift_kind_name(GiftKind kind);  // "a true-false question" and so on

// 3. The answers of a multiple-choice question: each starts at a = or a ~ of GIFT's syntax,
// trimmed; text before the first is an answer too, as Moodle takes it, unless empty in
// PHP's sense (which "0" is). Each has the line of its mark, or fallback_line.
struct GiftAnswer {
  GiftText text;
  int line = 0;
  bool right = false;  // marked with =
  bool weighted = false;
  double percent = 0;
  std::string spelled;  // the weight as written
};
std::vector<GiftAnswer> split_gift_answers(const GiftText& answers, int fallback_line);
// The same into out, whose answers' storage is reused.
void split_gift_answers(const GiftText& answers, int fallback_line, std::vector<GiftAnswer>* out);

// 4. Each answer's weight ("%-50%") and feedback ("#...") taken off its text, and an answer
// with no text left dropped, as Moodle drops it (so "~=right" is one right answer). False,
// with *refusal, for a weight that is no number or no grade Moodle accepts (moodle_grade,
// for which Moodle refuses the file); false too, with the kind in *pass_over
// (when given: else it is refused), for a positive weight other than 100% beside a right
// answer (partial credit) and positive weights with no right answer other than exactly one
// of 100% (a question of several answers).
bool read_gift_weights(std::vector<GiftAnswer>* answers, int first_line, Finding* refusal,
                       std::string* pass_over = nullptr);

// 5. The question's text and options shown per their format markers (Moodle's auto-format
// without one; an answer takes the text's by default), its right answers counted. False,
// with *refusal, for a text that is not valid UTF-8; false too, with the kind in *pass_over
// (when given: else it is refused), for a text a screen cannot show or that shows nothing.
bool render_gift_question(GiftText text, std::vector<GiftAnswer> answers, int first_line,
                          SourceQuestion* q, Finding* refusal, std::string* pass_over = nullptr);
// The same on the text and answers in place, which it leaves changed.
bool render_gift_question(GiftText* text, std::vector<GiftAnswer>* answers, int first_line,
                          SourceQuestion* q, Finding* refusal, std::string* pass_over = nullptr);

}  // namespace quizgate
