#include "question_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "bank_layout.h"
#include "question_bank.h"
#include "selection.h"
#include "text.h"

namespace quizgate {
namespace {

// FNV-1a over the question's text and options: what its cut and its tie are chosen by.
std::uint64_t question_hash(const SourceQuestion& q) {
  std::uint64_t h = 0xcbf29ce484222325u;
  auto mix = [&](std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3u;
    h = (h ^ 0xff) * 0x100000001b3u;  // ends the field, so "ab","c" differs from "a","bc"
  };
  for (const std::string& line : q.text) mix(line);
  for (const std::string& option : q.options) mix(option);
  return h;
}

std::uint64_t splitmix(std::uint64_t* state) {
  std::uint64_t z = (*state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

// Moodle's grades of an answer, in percent, as its importers compare them.
constexpr double kMoodleGrades[] = {100,      90,       83.33333, 80,       75, 70, 66.66667,
                                    60,       50,       40,       33.33333, 30, 25, 20,
                                    16.66667, 14.28571, 12.5,     11.11111, 10, 5,  0};

}  // namespace

std::string question_of_kind(std::string_view word) {
  bool vowel =
      !word.empty() && std::string_view("aeiouAEIOU").find(word[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(word) + " question";
}

bool moodle_grade(double percent) {
  for (double g : kMoodleGrades)
    if (std::fabs(std::fabs(percent) - g) < 0.001) return true;
  return false;
}

std::string moodle_grade_refusal(std::string_view spelled, double percent) {
  double nearest = 0;
  for (double g : kMoodleGrades)
    if (std::fabs(std::fabs(percent) - g) < std::fabs(std::fabs(percent) - nearest)) nearest = g;
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.7g", percent < 0 ? -nearest : nearest);
  return "grade " + std::string(spelled) + " is not one Moodle accepts (the nearest is " + shown +
         "; its grades are 100, 90, 83.33333, 80, 75, 70, 66.66667, 60, 50, 40, 33.33333, 30, "
         "25, 20, 16.66667, 14.28571, 12.5, 11.11111, 10, 5 and 0, and their negatives), and "
         "Moodle's importer refuses the file for it";
}

bool true_false_words(std::string_view spelled, std::string* t, std::string* f) {
  size_t slash = spelled.find('/');
  if (slash == std::string_view::npos || spelled.find('/', slash + 1) != std::string_view::npos)
    return false;
  std::string_view a = trim(spelled.substr(0, slash)), b = trim(spelled.substr(slash + 1));
  if (a.empty() || b.empty()) return false;
  *t = a;
  *f = b;
  return true;
}

void cut_to_four(SourceQuestion* q) {
  size_t n = q->options.size();
  if (n <= 4 || q->answer < 0 || static_cast<size_t>(q->answer) >= n) return;
  std::vector<size_t> others;
  for (size_t k = 0; k < n; ++k)
    if (static_cast<int>(k) != q->answer) others.push_back(k);
  // The first three of the others in an order the question's hash deals.
  std::uint64_t state = question_hash(*q);
  for (size_t i = others.size(); i > 1; --i) std::swap(others[i - 1], others[splitmix(&state) % i]);
  std::vector<size_t> kept(others.begin(), others.begin() + 3);
  kept.push_back(static_cast<size_t>(q->answer));
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> options;
  std::vector<int> lines;
  int answer = -1;
  for (size_t k : kept) {
    if (static_cast<int>(k) == q->answer) answer = static_cast<int>(options.size());
    options.push_back(std::move(q->options[k]));
    if (k < q->option_lines.size()) lines.push_back(q->option_lines[k]);
  }
  q->options = std::move(options);
  q->option_lines = lines.size() == 4 ? std::move(lines) : std::vector<int>{};
  q->answer = answer;
}

void ask_questions(std::vector<SourceQuestion>* questions, const AskChoices& choices,
                   std::vector<PassedOver>* passed, std::int64_t* cut,
                   std::vector<Finding>* errors) {
  size_t kept = 0;
  for (size_t i = 0; i < questions->size(); ++i) {
    SourceQuestion& q = (*questions)[i];
    if (q.passed_over.empty() && q.true_false) {
      q.options = {choices.true_word, choices.false_word};
      q.option_lines.assign(2, q.line);
    } else if (q.passed_over.empty() && q.right_answers > 1) {
      q.passed_over = "with several right answers";
      q.why =
          std::to_string(q.right_answers) + " right answers: one answer digit cannot give them all";
    } else if (q.passed_over.empty() && q.right_answers == 1 && q.options.size() > 4) {
      if (choices.cut_to_four) {
        cut_to_four(&q);
        ++*cut;
      } else {
        q.passed_over = "of five or more options";
        q.why = std::string(count_word(q.options.size())) +
                " options; build with --cut-to-four to ask it with four";
      }
    }
    if (q.passed_over.empty()) {
      if (kept != i) (*questions)[kept] = std::move(q);
      ++kept;
    } else if (choices.strict) {
      errors->push_back(
          {q.why_line > 0 ? q.why_line : q.line, (q.name.empty() ? "" : q.name + ": ") + q.why});
    } else {
      passed->push_back({q.line, q.name, std::move(q.passed_over), std::move(q.why)});
    }
  }
  questions->resize(kept);
}

namespace {

// More than the layout adds to a question's fields: two line ends before the text, one after
// each line and after the text, "N. " and a line end to each option, and an indent of 3 bytes
// to each line an option is wrapped into. A wrapped line and the next hold more than a line's
// 78 columns, so there is at most one such line to each 39 bytes of an option; the bound
// counts one to each 8.
std::int64_t bank_text_bound(const SourceQuestion& q) {
  auto n = static_cast<std::int64_t>(3 + q.text.size());
  for (const std::string& line : q.text) n += static_cast<std::int64_t>(line.size());
  for (const std::string& o : q.options)
    n += static_cast<std::int64_t>(o.size() + 5 + 3 * (o.size() / 8 + 1));
  return n;
}

// The bytes q's bank text takes in code page cp (a byte a character), or in UTF-8.
std::int64_t bank_text_bytes(const SourceQuestion& q, const CodePage* cp) {
  std::string text = bank_text(q);
  if (cp == nullptr) return static_cast<std::int64_t>(text.size());
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; });
}

}  // namespace

void pass_over_long_texts(std::vector<SourceQuestion>* questions, const CodePage* cp,
                          const AskChoices& choices, std::vector<PassedOver>* passed,
                          std::vector<Finding>* errors) {
  size_t kept = 0;
  for (size_t i = 0; i < questions->size(); ++i) {
    SourceQuestion& q = (*questions)[i];
    std::int64_t bytes = bank_text_bound(q) <= kMaxTextBytes ? 0 : bank_text_bytes(q, cp);
    if (bytes <= kMaxTextBytes) {
      if (kept != i) (*questions)[kept] = std::move(q);
      ++kept;
      continue;
    }
    std::string why = "its text would take " + std::to_string(bytes) +
                      " bytes in the bank, more than the " + std::to_string(kMaxTextBytes) +
                      " the commands that read a bank take (a screen shows some 8,000)";
    if (choices.strict) {
      errors->push_back({q.line, (q.name.empty() ? "" : q.name + ": ") + why});
    } else {
      passed->push_back({q.line, q.name, kTooLong, std::move(why)});
      // Among those ask_questions passed over, in the order of their lines.
      std::rotate(std::upper_bound(
                      passed->begin(), passed->end() - 1, passed->back(),
                      [](const PassedOver& a, const PassedOver& b) { return a.line < b.line; }),
                  passed->end() - 1, passed->end());
    }
  }
  questions->resize(kept);
}

void count_passed_over(const std::vector<PassedOver>& passed, PassedOverCounts* counts) {
  for (const PassedOver& p : passed) ++(*counts)[p.kind];
}

std::string passed_over_summary(const PassedOverCounts& passed) {
  std::int64_t total = 0;
  for (const auto& [kind, n] : passed) total += n;
  if (total == 0) return "";
  std::vector<std::pair<std::string, std::int64_t>> kinds(passed.begin(), passed.end());
  std::stable_sort(kinds.begin(), kinds.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string s =
      std::to_string(total) + (total == 1 ? " question" : " questions") + " passed over:";
  for (size_t i = 0; i < kinds.size(); ++i)
    s += (i ? ", " : " ") + std::to_string(kinds[i].second) + " " + kinds[i].first;
  return s;
}

Finding too_few_questions(std::int64_t askable, const PassedOverCounts& passed, int last_line) {
  std::string need = "a test needs at least " + std::to_string(kTestLength);
  std::string n = std::to_string(askable) + (askable == 1 ? " question" : " questions");
  if (passed.empty()) return {last_line, n + "; " + need};
  return {last_line, n + " can be asked; " + need + " (" + passed_over_summary(passed) + ")"};
}

void spread_answer(SourceQuestion* q, AnswerSpread* spread) {
  size_t n = std::min<size_t>(q->options.size(), 4);
  if (n < 2 || q->answer < 0 || static_cast<size_t>(q->answer) >= n) return;
  for (size_t k = 0; k < n; ++k) spread->expected[k] += static_cast<std::int64_t>(60 / n);
  // The letter whose count is furthest below its share; ties from a place the question
  // chooses on.
  size_t start = static_cast<size_t>(question_hash(*q) % n), best = start;
  auto below = [&](size_t k) { return spread->expected[k] - spread->letters[k] * 60; };
  for (size_t i = 1; i < n; ++i) {
    size_t k = (start + i) % n;
    if (below(k) > below(best)) best = k;
  }
  auto a = static_cast<size_t>(q->answer);
  if (best != a) {
    std::swap(q->options[a], q->options[best]);
    if (q->option_lines.size() > std::max(a, best))
      std::swap(q->option_lines[a], q->option_lines[best]);
    q->answer = static_cast<int>(best);
  }
  ++spread->letters[best];
}

}  // namespace quizgate
