#include "gift.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "question_kinds.h"
#include "render.h"
#include "source_lines.h"
#include "text.h"

namespace quizgate {
namespace {

constexpr size_t npos = std::string::npos;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v';
}

}  // namespace

size_t GiftText::find(char c, size_t from, size_t to) const {
  for (size_t i = from; i < to; ++i) {
    const void* at = std::memchr(s.data() + i, c, to - i);
    if (!at) return npos;
    i = static_cast<size_t>(static_cast<const char*>(at) - s.data());
    if (!from_escape(i)) return i;
  }
  return npos;
}

size_t GiftText::find_pair(char c, size_t from, size_t to) const {
  for (size_t i = from; i + 1 < to; ++i)
    if (is(i, c) && is(i + 1, c)) return i;
  return npos;
}

void GiftText::trim(size_t* from, size_t* to) const {
  while (*from < *to && is_space(s[*from])) ++*from;
  while (*to > *from && is_space(s[*to - 1])) --*to;
}

GiftText GiftText::slice(size_t from, size_t to) const {
  GiftText t;
  slice_into(from, to, &t);
  return t;
}

void GiftText::slice_into(size_t from, size_t to, GiftText* t) const {
  t->s.assign(s, from, to - from);
  t->escaped.clear();
  if (!escaped.empty()) t->escaped.assign(escaped, from, to - from);
  t->lines.clear();
  if (from >= to) return;
  for (size_t k = 0; k < lines.size(); ++k) {
    size_t start = lines[k].first;
    if (start >= to) break;
    bool covers = k + 1 == lines.size() || lines[k + 1].first > from;
    if (start <= from ? covers : true)
      t->lines.emplace_back(start <= from ? 0 : start - from, lines[k].second);
  }
}

void GiftText::keep(size_t from, size_t to) {
  if (from > to || to > s.size()) {
    *this = slice(from, to);
    return;
  }
  // slice's lines, worked out before s changes, written over the lines they come from.
  size_t kept = 0;
  if (from < to) {
    for (size_t k = 0; k < lines.size(); ++k) {
      size_t start = lines[k].first;
      if (start >= to) break;
      bool covers = k + 1 == lines.size() || lines[k + 1].first > from;
      if (start <= from ? covers : true)
        lines[kept++] = {start <= from ? 0 : start - from, lines[k].second};
    }
  }
  lines.resize(kept);
  s.erase(to).erase(0, from);
  if (!escaped.empty()) escaped.erase(to).erase(0, from);
}

void GiftText::append(const GiftText& t) {
  for (const auto& [start, line] : t.lines)
    if (lines.empty() || lines.back().second != line) lines.emplace_back(start + s.size(), line);
  if (!escaped.empty() || !t.escaped.empty()) {
    escaped.resize(s.size(), 0);
    escaped += t.escaped.empty() ? std::string(t.s.size(), 0) : t.escaped;
  }
  s += t.s;
}

int GiftText::line_at(size_t i, int fallback) const {
  if (s.empty() || lines.empty()) return fallback;
  if (i >= s.size()) i = s.size() - 1;
  auto after =
      std::upper_bound(lines.begin(), lines.end(), i,
                       [](size_t at, const std::pair<size_t, int>& l) { return at < l.first; });
  return after == lines.begin() ? lines.front().second : std::prev(after)->second;
}

void append_gift_line(std::string_view line, int number, GiftText* t) {
  if (t->lines.empty() || t->lines.back().second != number)
    t->lines.emplace_back(t->s.size(), number);
  for (size_t i = 0; i < line.size(); ++i) {
    // Up to the next backslash, the line is as written.
    size_t slash = line.find('\\', i);
    size_t run = (slash == std::string_view::npos ? line.size() : slash) - i;
    t->s.append(line, i, run);
    if (!t->escaped.empty()) t->escaped.append(run, 0);
    i += run;
    if (i == line.size()) break;
    char c = line[i];
    char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (c == '\\' && i + 1 < line.size()) {
      if (kGiftSpecialCharacters.find(next) != std::string_view::npos) {
        t->push(next, true, number);
        ++i;
        continue;
      }
      if (next == 'n') {
        t->push('\n', true, number);
        ++i;
        continue;
      }
    }
    t->push(c, c == '\\', number);
  }
}

namespace {

// Moodle's format markers; any other [...] is text.
bool format_marker(std::string_view name, TextFormat* format) {
  if (name == "html")
    *format = TextFormat::kHtml;
  else if (name == "moodle")
    *format = TextFormat::kMoodleAuto;
  else if (name == "plain")
    *format = TextFormat::kPlain;
  else if (name == "markdown")
    *format = TextFormat::kMarkdown;
  else
    return false;
  return true;
}

// A text's leading format marker taken off, its format returned (fallback without one),
// and the text trimmed.
TextFormat take_marker(GiftText* t, TextFormat fallback) {
  TextFormat format = fallback;
  size_t from = 0, to = t->s.size();
  t->trim(&from, &to);
  if (from < to && t->s[from] == '[') {
    size_t end = t->s.find(']', from);
    if (end != npos &&
        format_marker(std::string_view(t->s).substr(from + 1, end - from - 1), &format))
      from = end + 1;
  }
  t->trim(&from, &to);
  if (from > 0 || to < t->s.size()) t->keep(from, to);
  return format;
}

// How a GIFT text says that it is plain, where HTML would take its "<" as a tag.
constexpr std::string_view kPlainMend = ", or mark the text [plain]";

// A refusal of the renderer, with GIFT's own way to mark a text plain where it helps.
std::string render_refusal(std::string why) {
  if (why.ends_with(kNotATagMend)) why += kPlainMend;
  return why;
}

// The lines a text shows, rendered per its format, and the line of the file of each. On a
// refusal, the reason and its line of the file are in *refusal.
bool render(const GiftText& t, TextFormat format, int fallback_line,
            std::vector<std::string>* lines, std::vector<int>* numbers, Finding* refusal) {
  auto file_line = [&](int n) {  // of the text's line n, from 1
    size_t at = 0;
    for (int k = 1; k < n && at < t.s.size(); ++k) {
      size_t lf = t.s.find('\n', at);
      at = lf == npos ? t.s.size() : lf + 1;
    }
    return t.line_at(at, fallback_line);
  };
  int at = 0;
  std::string why;
  if (!render_text(format, t.s, lines, &why, &at)) {
    *refusal = {file_line(at), render_refusal(why)};
    return false;
  }
  numbers->clear();
  if (format == TextFormat::kPlain) {
    std::vector<int> in_text;
    plain_lines(t.s, nullptr, &in_text);
    for (int n : in_text) numbers->push_back(file_line(n));
  } else {
    numbers->assign(lines->size(), file_line(1));
  }
  return true;
}

// "%50%" and the like at the start of an answer, as Moodle's pattern takes a weight: one or
// two digits, a point and digits, or digits, between % signs, after any minus signs. The
// weight in percent goes to *percent; false when the answer starts with no weight.
bool weight(std::string_view s, std::string_view* spelled, bool* number, double* percent) {
  if (s.empty() || s[0] != '%') return false;
  size_t i = 1, minus = 0;
  while (i < s.size() && s[i] == '-') ++i, ++minus;
  size_t digits = i;
  while (i < s.size() && i - digits < 2 && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == digits) return false;
  if (i < s.size() && s[i] == '.') ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i >= s.size() || s[i] != '%') return false;
  *spelled = s.substr(0, i + 1);
  *number = minus <= 1;  // Moodle's importer fails on "--50"
  *percent = std::strtod(std::string(s.substr(digits, i - digits)).c_str(), nullptr) *
             (minus == 1 ? -1 : 1);
  return true;
}

// Why a text that is not empty shows nothing: in Moodle's formats other than plain text, a
// "<" starts an HTML tag.
std::string shows_nothing(const GiftText& t, TextFormat format) {
  if (format == TextFormat::kPlain || t.s.find('<') == npos) return " is empty";
  return " shows nothing: a < starts an HTML tag in this format; " + std::string(kNotATagMend) +
         std::string(kPlainMend);
}

// Blanks collapsed and trimmed, as a title is shown in Moodle's lists.
std::string collapse_gift_blanks(std::string_view s) {
  std::string out;
  for (char c : trim(s)) {
    if (is_space(c) && !out.empty() && out.back() == ' ') continue;
    out += is_space(c) ? ' ' : c;
  }
  return out;
}

bool is_comment(std::string_view line) {
  return trim(line).substr(0, 2) == "//";
}

// Where a cloze subquestion's marker ends, when the answers between from and to start with
// one: its weight's digits, if any, a colon, a type in capitals ("MC", "SHORTANSWER",
// "MULTICHOICE_V"), a colon. Else npos.
size_t cloze_marker_end(const GiftText& b, size_t from, size_t to) {
  b.trim(&from, &to);
  size_t i = from;
  while (i < to && b.s[i] >= '0' && b.s[i] <= '9') ++i;
  if (!b.is(i, ':')) return npos;
  size_t type = ++i;
  while (i < to && ((b.s[i] >= 'A' && b.s[i] <= 'Z') || b.s[i] == '_')) ++i;
  return i - type >= 2 && i < to && b.is(i, ':') ? i + 1 : npos;
}

// A block with a second set of answers, its { at second, after the first set's } at close:
// two questions with no blank line between them where the first ends its line or the second
// has a title, else one question in cloze syntax. Either is passed over.
GiftBlock several_sets(const GiftText& b, size_t close, size_t second, int first_line,
                       GiftParts* parts, Finding* refusal) {
  size_t lf = b.s.find('\n', close);
  bool ends_line = lf != npos && lf < second;
  for (size_t i = close + 1; ends_line && i < lf; ++i) ends_line = is_space(b.s[i]);
  size_t title = b.find_pair(':', close + 1, second);
  if (ends_line || title != npos) {
    size_t next = title != npos ? title : lf;
    while (next < second && is_space(b.s[next])) ++next;
    parts->pass_over = kRunTogether;
    *refusal = {b.line_at(next, first_line),
                "another question starts here with no blank line before it: Moodle reads the "
                "two as one question, garbled; put a blank line between them"};
  } else {
    parts->pass_over = kClozeStyle;
    *refusal = {b.line_at(second, first_line),
                "a second set of answers in one question (cloze syntax, which GIFT does not "
                "have): Moodle takes the first set and leaves the others in the text, garbled"};
  }
  return GiftBlock::kPassedOver;
}

}  // namespace

GiftBlock split_gift_question(const GiftText& b, int first_line, GiftParts* parts,
                              Finding* refusal) {
  auto line_at = [&](size_t i) { return b.line_at(i, first_line); };
  auto refuse = [&](int line, std::string why) {
    *refusal = {line, std::move(why)};
    return GiftBlock::kRefused;
  };
  // Every part as GiftParts{} has it, in the storage it holds.
  parts->name.clear();
  parts->pass_over.clear();
  b.slice_into(0, 0, &parts->text);
  b.slice_into(0, 0, &parts->answers);
  parts->answers_line = parts->end_line = 0;
  size_t from = 0, to = b.s.size();
  b.trim(&from, &to);
  if (from == to) return GiftBlock::kNothing;
  if (b.s.compare(from, 10, "$CATEGORY:") == 0 && !b.from_escape(from + 9)) {
    size_t nl = b.s.find('\n', from);
    for (size_t i = nl; i < to; ++i)
      if (!is_space(b.s[i]))
        return refuse(line_at(i),
                      "a line right after $CATEGORY: with no blank line between: Moodle takes "
                      "it as part of the category's name");
    parts->category.assign(trim(std::string_view(b.s).substr(from + 10, to - from - 10)));
    return GiftBlock::kCategory;
  }
  if (b.is(from, ':') && b.is(from + 1, ':')) {
    size_t end = b.find_pair(':', from + 2, to);
    if (end == npos) return refuse(line_at(from), "a title (::) without its closing ::");
    std::string title =
        collapse_gift_blanks(std::string_view(b.s).substr(from + 2, end - from - 2));
    if (!title.empty()) parts->name = "\"" + title + "\"";
    from = end + 2;
    b.trim(&from, &to);
  }
  size_t open = b.find('{', from, to), close = b.find('}', from, to);
  if (open == npos && close == npos) {
    b.slice_into(from, to, &parts->text);
    return GiftBlock::kDescription;
  }
  if (open == npos || close < open)
    return refuse(line_at(close), "a } with no { before it; a } in a text is written \\}");
  if (close == npos) return refuse(line_at(open), "the answers' { has no closing }");
  size_t inner = b.find('{', open + 1, close);
  if (inner != npos)
    return refuse(line_at(open),
                  "the answers' { is not closed before the next {; a { in a text is written "
                  "\\{");
  parts->end_line = line_at(close);
  parts->answers_line = line_at(open);
  for (size_t i = close + 1; i < to; ++i) {
    if (b.is(i, '{')) return several_sets(b, close, i, first_line, parts, refusal);
    if (b.is(i, '}')) return refuse(line_at(i), "a } after the answers, with no { for it");
  }
  if (size_t end = cloze_marker_end(b, open + 1, close); end != npos) {
    size_t from = open + 1, to_close = close;
    b.trim(&from, &to_close);
    parts->pass_over = kClozeStyle;
    *refusal = {line_at(open), "answers in cloze syntax (\"" + b.s.substr(from, end - from) +
                                   "\"), which GIFT does not have: Moodle would take them as "
                                   "options, garbled"};
    return GiftBlock::kPassedOver;
  }

  size_t a = open + 1, z = close;
  b.trim(&a, &z);
  // General feedback (after the last ####) is not shown; it is taken off before anything
  // else is read of the answers.
  for (size_t i = z; i >= a + 4; --i) {
    if (b.is(i - 4, '#') && b.is(i - 3, '#') && b.is(i - 2, '#') && b.is(i - 1, '#')) {
      z = i - 4;
      b.trim(&a, &z);
      break;
    }
  }
  b.slice_into(a, z, &parts->answers);
  b.slice_into(from, open, &parts->text);
  if (close + 1 < to) {  // a missing word: the answers stand in the text's place for it
    for (char c : std::string_view("_____")) parts->text.push(c, false, line_at(open));
    parts->text.append(b.slice(close + 1, to));
  }
  return GiftBlock::kQuestion;
}

GiftKind gift_kind(const GiftText& answers) {
  const GiftText& b = answers;
  size_t a = 0, z = b.s.size();
  if (a == z) return GiftKind::kEssay;
  if (b.is(a, '#')) return GiftKind::kNumerical;
  bool tilde = b.find('~', a, z) != npos, equals = b.find('=', a, z) != npos;
  if (tilde) return GiftKind::kMultipleChoice;
  if (equals && b.s.find("->") != npos) return GiftKind::kMatching;
  size_t hash = b.find('#', a, z);
  size_t ta = a, tz = hash == npos ? z : hash;
  b.trim(&ta, &tz);
  std::string_view v = std::string_view(b.s).substr(ta, tz - ta);
  if (v == "T" || v == "F" || v == "TRUE" || v == "FALSE") return GiftKind::kTrueFalse;
  return GiftKind::kShortAnswer;
}

const char* gift_kind_name(GiftKind kind) {
  switch (kind) {
    case GiftKind::kMultipleChoice:
      return "a multiple-choice question";
    case GiftKind::kEssay:
      return "an essay question";
    case GiftKind::kNumerical:
      return "a numerical question";
    case GiftKind::kMatching:
      return "a matching question";
    case GiftKind::kTrueFalse:
      return "a true-false question";
    case GiftKind::kShortAnswer:
      break;
  }
  return "a short-answer question";
}

std::vector<GiftAnswer> split_gift_answers(const GiftText& answers, int fallback_line) {
  std::vector<GiftAnswer> out;
  split_gift_answers(answers, fallback_line, &out);
  return out;
}

void split_gift_answers(const GiftText& answers, int fallback_line, std::vector<GiftAnswer>* out) {
  size_t n = 0;  // answers taken; out's first n, each made as a GiftAnswer{} would be
  size_t start = 0, z = answers.s.size();
  bool mark = false;
  for (size_t i = 0;; ++i) {
    if (i == z || answers.is(i, '=') || answers.is(i, '~')) {
      size_t pa = start + (mark ? 1 : 0), pz = i;
      answers.trim(&pa, &pz);
      bool first_part = !mark;
      if (!first_part || (pa < pz && std::string_view(answers.s).substr(pa, pz - pa) != "0")) {
        if (n == out->size()) out->emplace_back();
        GiftAnswer& answer = (*out)[n++];
        answers.slice_into(pa, pz, &answer.text);
        answer.line = answers.line_at(start, fallback_line);
        answer.right = mark && answers.s[start] == '=';
        answer.weighted = false;
        answer.percent = 0;
        answer.spelled.clear();
      }
      if (i == z) break;
      start = i;
      mark = true;
    }
  }
  out->resize(n);
}

bool read_gift_weights(std::vector<GiftAnswer>* answers, int first_line, Finding* refusal,
                       std::string* pass_over) {
  auto pass = [&](int line, const char* kind, std::string why) {
    *refusal = {line, std::move(why)};
    if (pass_over) *pass_over = kind;
    return false;
  };
  size_t kept = 0;
  for (size_t k = 0; k < answers->size(); ++k) {
    GiftAnswer& ans = (*answers)[k];
    std::string_view spelled;
    bool number = true;
    if (!ans.right && weight(ans.text.s, &spelled, &number, &ans.percent)) {
      if (!number) {
        *refusal = {ans.line, "the weight " + std::string(spelled) + " is not a number"};
        return false;
      }
      ans.weighted = true;
      ans.spelled = spelled;
      if (!moodle_grade(ans.percent)) {
        *refusal = {ans.line, "answer " + std::to_string(k + 1) + ": " +
                                  moodle_grade_refusal(spelled, ans.percent)};
        return false;
      }
    }
    // The weight and the feedback (after a #) are not shown.
    size_t from = ans.weighted ? ans.spelled.size() : 0;
    size_t hash = ans.text.find('#', from, ans.text.s.size());
    if (from > 0 || hash != npos) ans.text.keep(from, hash == npos ? ans.text.s.size() : hash);
    // Moodle saves no answer without a text: the empty piece of a "~=" among them.
    if (trim(ans.text.s).empty()) continue;
    if (kept != k) std::swap((*answers)[kept], ans);
    ++kept;
  }
  answers->resize(kept);
  int positive = 0, full = 0;
  bool marked = false;
  for (const GiftAnswer& ans : *answers) {
    marked = marked || ans.right;
    if (ans.weighted && ans.percent > 0) ++positive;
    if (ans.weighted && ans.percent == 100) ++full;
  }
  if (!marked) {
    // Several answers may be chosen; with one of 100% and none else above 0%, choosing
    // that one alone is what scores, as it does with one answer to choose.
    if (positive == 0 || (positive == 1 && full == 1)) return true;
    return pass(first_line, kSeveralAnswers,
                "a question of several right answers (weights and none marked with =): one "
                "answer digit cannot choose them all");
  }
  for (size_t k = 0; k < answers->size(); ++k) {
    const GiftAnswer& ans = (*answers)[k];
    if (ans.weighted && ans.percent > 0 && ans.percent != 100)
      return pass(ans.line, kPartialCredit,
                  "answer " + std::to_string(k + 1) + " has the weight " + ans.spelled +
                      "; only the right answer counts, and the others 0% or less");
  }
  return true;
}

bool render_gift_question(GiftText text, std::vector<GiftAnswer> answers, int first_line,
                          SourceQuestion* q, Finding* refusal, std::string* pass_over) {
  return render_gift_question(&text, &answers, first_line, q, refusal, pass_over);
}

bool render_gift_question(GiftText* text_in, std::vector<GiftAnswer>* answers_in, int first_line,
                          SourceQuestion* q, Finding* refusal, std::string* pass_over) {
  GiftText& text = *text_in;
  std::vector<GiftAnswer>& answers = *answers_in;
  // What a screen cannot show is passed over; a text that is no text at all is refused.
  auto cannot_show = [&](const char* kind) {
    const std::string& why = refusal->message;
    if (pass_over && !why.starts_with("not valid UTF-8") && !why.starts_with("a zero byte"))
      *pass_over = kind == kCannotShow && why.find(kNotATagMend) != npos ? kNotATag : kind;
    return false;
  };
  TextFormat format = take_marker(&text, TextFormat::kMoodleAuto);
  if (!render(text, format, first_line, &q->text, &q->text_lines, refusal)) {
    bool shown = cannot_show(kCannotShow);
    refusal->message.insert(0, "the question text: ");
    return shown;
  }
  if (q->text.empty()) {
    *refusal = {first_line, "the question text" + shows_nothing(text, format)};
    return cannot_show(kCannotShow);
  }
  q->right_answers = 0;
  q->options.reserve(answers.size());
  q->option_lines.reserve(answers.size());
  std::vector<std::string> lines;  // each answer's in turn, in the same storage
  std::vector<int> numbers;
  for (size_t k = 0; k < answers.size(); ++k) {
    GiftAnswer& ans = answers[k];
    std::string what = "answer " + std::to_string(k + 1);
    TextFormat answer_format = take_marker(&ans.text, format);
    if (!render(ans.text, answer_format, ans.line, &lines, &numbers, refusal)) {
      bool shown = cannot_show(kCannotShow);
      refusal->message.insert(0, what + ": ");
      return shown;
    }
    std::string option = joined_lines(lines);
    if (option.empty()) {
      *refusal = {ans.line, what + shows_nothing(ans.text, answer_format)};
      return cannot_show(kBlankOption);
    }
    bool right = ans.right || (ans.weighted && ans.percent == 100);
    if (right && q->right_answers++ == 0) q->answer = static_cast<int>(k);
    q->options.push_back(std::move(option));
    q->option_lines.push_back(ans.line);
  }
  return true;
}

namespace {

// One question, between blank lines, through the phases; first_line is its first line
// that is not a comment. Its refusal, if any, goes to errors, with its title first.
// The phases' results for one question, kept from question to question so that their
// storage is reused.
struct GiftScratch {
  GiftParts parts;
  std::vector<GiftAnswer> answers;
};

void read_gift_question(const GiftText& block, int first_line,
                        std::vector<SourceQuestion>* questions, std::vector<Finding>* errors,
                        std::vector<CategoryMark>* categories, GiftScratch* scratch) {
  GiftParts& parts = scratch->parts;
  std::vector<GiftAnswer>& answers = scratch->answers;
  Finding refusal{0, ""};
  auto refuse = [&] {
    if (!parts.name.empty()) refusal.message.insert(0, parts.name + ": ");
    errors->push_back(std::move(refusal));
  };
  SourceQuestion q;
  // A question of a kind a test does not ask, or that it cannot show, goes on with why.
  auto pass = [&](std::string kind, std::string why, int line) {
    q.passed_over = std::move(kind);
    q.why = std::move(why);
    q.why_line = line;
    questions->push_back(std::move(q));
  };
  GiftBlock block_kind = split_gift_question(block, first_line, &parts, &refusal);
  q.name = parts.name;
  q.line = first_line;
  switch (block_kind) {
    case GiftBlock::kNothing:
      return;
    case GiftBlock::kCategory:
      if (categories != nullptr) categories->push_back({first_line, parts.category});
      return;
    case GiftBlock::kRefused:
      return refuse();
    case GiftBlock::kPassedOver:
      return pass(parts.pass_over, refusal.message, refusal.line);
    case GiftBlock::kDescription:
      return pass("description",
                  "a text without answers in braces (a description): there is nothing to answer",
                  first_line);
    case GiftBlock::kQuestion:
      break;
  }
  q.end_line = parts.end_line;
  GiftKind kind = gift_kind(parts.answers);
  std::string pass_over;
  if (kind == GiftKind::kTrueFalse) {
    // Moodle takes T and TRUE as true, F and FALSE as false; what follows a # is feedback.
    size_t hash = parts.answers.find('#', 0, parts.answers.s.size());
    std::string_view v = trim(std::string_view(parts.answers.s).substr(0, hash));
    answers.clear();
    if (!render_gift_question(&parts.text, &answers, first_line, &q, &refusal, &pass_over)) {
      if (pass_over.empty()) return refuse();
      return pass(pass_over, refusal.message, refusal.line);
    }
    q.true_false = true;
    q.right_answers = 1;
    q.answer = v == "T" || v == "TRUE" ? 0 : 1;
    q.option_lines.clear();
    questions->push_back(std::move(q));
    return;
  }
  if (kind != GiftKind::kMultipleChoice) {
    std::string word = gift_kind_name(kind);
    return pass(word.substr(word.find(' ') + 1, word.rfind(' ') - word.find(' ') - 1),
                word + ": one answer digit cannot answer it", first_line);
  }
  split_gift_answers(parts.answers, parts.answers_line, &answers);
  if (!read_gift_weights(&answers, first_line, &refusal, &pass_over) ||
      !render_gift_question(&parts.text, &answers, first_line, &q, &refusal, &pass_over)) {
    if (pass_over.empty()) return refuse();
    return pass(pass_over, refusal.message, refusal.line);
  }
  questions->push_back(std::move(q));
}

}  // namespace

bool read_gift(std::string_view bytes, std::vector<SourceQuestion>* questions,
               std::vector<Finding>* errors, std::vector<CategoryMark>* categories) {
  size_t first_error = errors->size();
  size_t first_question = questions->size();
  bool keep_order = false, first = true;
  GiftText block;
  GiftScratch scratch;
  int first_line = 0;
  auto flush = [&] {
    if (first_line > 0)
      read_gift_question(block, first_line, questions, errors, categories, &scratch);
    block.s.clear();
    block.escaped.clear();
    block.lines.clear();
    first_line = 0;
  };
  for_each_source_line(bytes, [&](int number, std::string_view line) {
    std::string_view s = trim_right(line);
    if (trim(s).empty()) return flush();
    if (std::exchange(first, false)) keep_order = trim(s) == kKeepOrderComment;
    if (!block.s.empty()) block.push('\n', false, number);
    if (is_comment(s)) {
      block.push(' ', false, number);  // as Moodle, which keeps the line as a blank
      return;
    }
    if (first_line == 0) first_line = number;
    append_gift_line(s, number, &block);
  });
  flush();
  for (size_t i = first_question; i < questions->size(); ++i) (*questions)[i].shuffle = !keep_order;
  return errors->size() == first_error;
}

}  // namespace quizgate
