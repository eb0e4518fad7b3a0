#include "quiz_statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "text.h"

namespace quizgate {
namespace {

constexpr double kFullMark = kTestLength;

// Moodle's dubious question: its discriminative efficiency is below this.
constexpr double kDubiousEfficiency = 15;

// x with the given decimals, never "-0.00".
std::string fixed(double x, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  std::string s = buf;
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::string percent(double x) {
  return fixed(x, 2) + "%";
}

std::string pad_left(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

bool right_at(const Attempt& a, int n) {
  return a.answers[n] == a.right[n];
}

using Counts = std::array<std::int64_t, kTestLength + 1>;

// Bit n-1 set where position n (1..15) of a was answered right. Every attempt of the
// statistics passes here: the answers are compared eight at a time, and the high bit of
// each byte that differs is gathered into one byte by a multiplication.
std::uint16_t right_bits(const Attempt& a) {
  if constexpr (std::endian::native == std::endian::little) {
    static_assert(sizeof a.answers == 16 && sizeof a.right == 16);
    std::uint64_t same[2];
    for (size_t half = 0; half < 2; ++half) {
      std::uint64_t x = 0, y = 0;
      std::memcpy(&x, a.answers.data() + 8 * half, 8);
      std::memcpy(&y, a.right.data() + 8 * half, 8);
      std::uint64_t d = x ^ y;
      constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F, kHigh = 0x8080808080808080;
      std::uint64_t differ = (((d & kLow7) + kLow7) | d) & kHigh;
      same[half] = (((~differ & kHigh) >> 7) * 0x0102040810204080) >> 56;  // byte k: bit k
    }
    return static_cast<std::uint16_t>(((same[0] | same[1] << 8) >> 1) & 0x7FFF);
  }
  unsigned right = 0;
  for (int n = 1; n <= kTestLength; ++n) right |= static_cast<unsigned>(right_at(a, n)) << (n - 1);
  return static_cast<std::uint16_t>(right);
}

SummaryTally::Kept kept(const Attempt& a, std::int64_t at) {
  SummaryTally::Kept k;
  k.at = at;
  k.finished = a.finished;
  k.score = a.score;
  k.right = right_bits(a);
  return k;
}

// Adds a, at place at of the record, to t, its student's picks at place (kNotCounted: the
// place t's names give).
void add(const Attempt& a, std::int64_t at, bool takes, size_t place, SummaryTally* t) {
  // A score past the test's has no count (the reader gives none).
  if (a.score < 0 || a.score > kTestLength || !takes) return;
  SummaryTally::Kept k = kept(a, at);
  ++t->scores[static_cast<size_t>(a.score)];
  ++t->right_low[k.right & 0xFF];
  ++t->right_high[k.right >> 8];
  if (place == kNotCounted) place = t->names.place(a.user);
  if (place >= t->picks.size()) t->picks.resize(place + 1);
  SummaryTally::Picks& p = t->picks[place];
  if (!p.seen) {
    p = {k, k, k, true};
    return;
  }
  auto take = [&](SummaryTally::Kept* had, AttemptChoice choice) {
    if (replaces(a, at, had->score, had->finished, had->at, choice)) *had = k;
  };
  take(&p.first, AttemptChoice::kFirst);
  take(&p.highest, AttemptChoice::kHighest);
  take(&p.last, AttemptChoice::kLast);
}

std::int64_t total(const Counts& scores) {
  std::int64_t n = 0;
  for (std::int64_t c : scores) n += c;
  return n;
}

std::int64_t score_sum(const Counts& scores) {
  std::int64_t sum = 0;
  for (size_t g = 0; g < scores.size(); ++g) sum += static_cast<std::int64_t>(g) * scores[g];
  return sum;
}

std::optional<double> average(const Counts& scores) {
  std::int64_t n = total(scores);
  if (n == 0) return std::nullopt;
  return static_cast<double>(score_sum(scores)) / static_cast<double>(n);
}

// The score at place i (from 0) of the scores in order.
int score_at(const Counts& scores, std::int64_t i) {
  int g = 0;
  for (std::int64_t below = scores[0]; below <= i; below += scores[static_cast<size_t>(g)]) ++g;
  return g;
}

// Into out, the spread, shape and consistency of the attempts of scores (how many scored
// each grade) and right (how many of them answered each position right).
void spread_figures(const Counts& scores, const Counts& right, TestSummary* out) {
  std::int64_t s = total(scores);
  out->count = s;
  if (s == 0) return;
  std::int64_t half = s / 2;
  out->median = s % 2 == 1 ? score_at(scores, half)
                           : (score_at(scores, half - 1) + score_at(scores, half)) / 2.0;
  if (s < 2) return;
  std::int64_t sum = score_sum(scores), squares = 0;
  for (size_t g = 0; g < scores.size(); ++g)
    squares += static_cast<std::int64_t>(g * g) * scores[g];
  double n = static_cast<double>(s);
  double mean = static_cast<double>(sum) / n;
  double power3 = 0, power4 = 0;
  for (size_t g = 0; g < scores.size(); ++g) {
    double d = static_cast<double>(g) - mean, c = static_cast<double>(scores[g]);
    power3 += c * (d * d * d);
    power4 += c * (d * d * d * d);
  }
  // s times the sum of squares about the mean, exact in integers: zero when no score varies.
  std::int64_t spread = s * squares - sum * sum;
  double power2 = static_cast<double>(spread) / n;
  out->standard_deviation = std::sqrt(power2 / (n - 1));
  if (s < 3 || spread == 0) return;
  double m2 = power2 / n, m3 = power3 / n, m4 = power4 / n;
  double k2 = n * m2 / (n - 1);
  double k3 = n * n * m3 / ((n - 1) * (n - 2));
  out->skewness = k3 / std::pow(k2, 1.5);
  if (s > 3) {
    double k4 = n * n * ((n + 1) * m4 - 3 * (n - 1) * m2 * m2) / ((n - 1) * (n - 2) * (n - 3));
    out->kurtosis = k4 / (k2 * k2);
  }
  // The positions are Moodle's slots: every attempt has one mark at each, whatever question
  // the draw put there. s(s-1) times the sum of their mark variances, and of the score's.
  std::int64_t marks = 0;
  for (size_t q = 1; q <= kTestLength; ++q) marks += right[q] * (s - right[q]);
  double p = kTestLength;
  double cic = 100 * p / (p - 1) * (1 - static_cast<double>(marks) / static_cast<double>(spread));
  out->internal_consistency = cic;
  // The consistency cannot pass 100% but for rounding, where the error is none.
  double ratio = 100 * std::sqrt(std::max(0.0, 1 - cic / 100));
  out->error_ratio = ratio;
  out->standard_error = ratio * *out->standard_deviation / 100;
}

}  // namespace

void tally(const Attempt& a, SummaryTally* t) {
  add(a, a.line, t->filter.takes(a), kNotCounted, t);
}

void tally(const Attempt& a, bool takes, SummaryTally* t) {
  add(a, a.line, takes, kNotCounted, t);
}

void tally(const Attempt& a, bool takes, size_t place, SummaryTally* t) {
  add(a, a.line, takes, place, t);
}

TestSummary test_summary(const SummaryTally& t) {
  auto pick = [&](const SummaryTally::Picks& p) -> const SummaryTally::Kept& {
    return t.choice == AttemptChoice::kFirst     ? p.first
           : t.choice == AttemptChoice::kHighest ? p.highest
                                                 : p.last;
  };
  // Of each choice of one attempt a student, the scores; of the one of t's, the right answers.
  Counts first{}, highest{}, last{}, right{};
  for (const SummaryTally::Picks& p : t.picks) {
    if (!p.seen) continue;
    ++first[static_cast<size_t>(p.first.score)];
    ++highest[static_cast<size_t>(p.highest.score)];
    ++last[static_cast<size_t>(p.last.score)];
    for (int n = 1; n <= kTestLength; ++n)
      right[static_cast<size_t>(n)] += (pick(p).right >> (n - 1)) & 1;
  }
  TestSummary out;
  out.first_count = total(first);
  out.all_count = total(t.scores);
  out.first_average = average(first);
  out.highest_average = average(highest);
  out.last_average = average(last);
  out.all_average = average(t.scores);
  bool all = t.choice == AttemptChoice::kAll;
  Counts every{};  // the right answers of every attempt, at each position
  for (size_t bits = 0; bits < t.right_low.size(); ++bits)
    for (size_t n = 1; n <= 8; ++n) every[n] += ((bits >> (n - 1)) & 1) * t.right_low[bits];
  for (size_t bits = 0; bits < t.right_high.size(); ++bits)
    for (size_t n = 9; n <= kTestLength; ++n)
      every[n] += ((bits >> (n - 9)) & 1) * t.right_high[bits];
  const Counts& scores = all                                   ? t.scores
                         : t.choice == AttemptChoice::kFirst   ? first
                         : t.choice == AttemptChoice::kHighest ? highest
                                                               : last;
  spread_figures(scores, all ? every : right, &out);
  return out;
}

TestSummary test_summary(const std::vector<Attempt>& attempts, const AttemptFilter& filter,
                         AttemptChoice choice) {
  SummaryTally t{filter, choice, {}, {}, {}, {}};
  // The vector's order is the record's: the place of each is its index.
  for (size_t i = 0; i < attempts.size(); ++i)
    add(attempts[i], static_cast<std::int64_t>(i), filter.takes(attempts[i]), kNotCounted, &t);
  return test_summary(t);
}

std::string_view choice_name(AttemptChoice choice) {
  switch (choice) {
    case AttemptChoice::kFirst:
      return "first attempts";
    case AttemptChoice::kHighest:
      return "highest graded attempt";
    case AttemptChoice::kLast:
      return "last attempt";
    case AttemptChoice::kAll:
      break;
  }
  return "all attempts";
}

std::vector<ReportFigure> summary_figures(const TestSummary& summary, AttemptChoice choice) {
  std::vector<ReportFigure> out;
  std::string a(choice_name(choice));
  auto grade = [&](const std::string& name, const std::optional<double>& v) {
    if (v) out.push_back({name, percent(*v * 100 / kFullMark)});
  };
  auto number = [&](const std::string& name, const std::optional<double>& v) {
    if (v) out.push_back({name, fixed(*v, 4)});
  };
  auto share = [&](const std::string& name, const std::optional<double>& v) {
    if (v) out.push_back({name, percent(*v)});
  };
  out.push_back({"Number of complete graded first attempts", std::to_string(summary.first_count)});
  out.push_back({"Total number of complete graded attempts", std::to_string(summary.all_count)});
  grade("Average grade of first attempts", summary.first_average);
  grade("Average grade of all attempts", summary.all_average);
  grade("Average grade of last attempts", summary.last_average);
  grade("Average grade of highest graded attempts", summary.highest_average);
  grade("Median grade (for " + a + ")", summary.median);
  grade("Standard deviation (for " + a + ")", summary.standard_deviation);
  number("Score distribution skewness (for " + a + ")", summary.skewness);
  number("Score distribution kurtosis (for " + a + ")", summary.kurtosis);
  share("Coefficient of internal consistency (for " + a + ")", summary.internal_consistency);
  share("Error ratio (for " + a + ")", summary.error_ratio);
  grade("Standard error (for " + a + ")", summary.standard_error);
  return out;
}

std::string summary_text(const std::vector<ReportFigure>& figures) {
  size_t width = 0;
  for (const ReportFigure& f : figures) width = std::max(width, f.name.size());
  std::string out;
  for (const ReportFigure& f : figures)
    out += f.name + ":" + std::string(width - f.name.size() + 2, ' ') + f.value + "\n";
  return out;
}

std::array<std::int64_t, kTestLength + 1> grade_counts(const std::vector<Attempt>& attempts) {
  std::array<std::int64_t, kTestLength + 1> counts{};
  for (const Attempt& a : attempts)
    if (a.score >= 0 && a.score <= kTestLength) ++counts[static_cast<size_t>(a.score)];
  return counts;
}

std::vector<ReportBar> grade_distribution(const std::vector<Attempt>& attempts) {
  return grade_distribution(grade_counts(attempts));
}

std::vector<ReportBar> grade_distribution(const std::array<std::int64_t, kTestLength + 1>& counts) {
  double max = static_cast<double>(*std::max_element(counts.begin(), counts.end()));
  std::vector<ReportBar> out;
  for (size_t g = 0; g < counts.size(); ++g)
    out.push_back(
        {std::to_string(g), static_cast<double>(counts[g]), max, std::to_string(counts[g])});
  return out;
}

namespace {

// With marks of 0 or 1 and a rest of the score of 0..kTestLength-1, every sum a question's
// figures need is a count, and the rest's sorted order is its histogram.
// What a question's figures are worked out from, of its counts.
struct QuestionSums {
  std::int64_t rest = 0, rest_squares = 0, rest_when_right = 0;  // of the rest of the score
  std::array<std::int64_t, kTestLength> rests{};                 // the attempts of each rest
  std::array<std::array<std::int64_t, 4>, kTestLength + 1> chosen_at{};  // by score, option
};

// The score from which an attempt is of the best-scoring third: that of the attempt a third
// from the top, of the attempts of each score.
int upper_third_score(const std::array<std::int64_t, kTestLength + 1>& scores) {
  std::int64_t n = 0;
  for (std::int64_t c : scores) n += c;
  if (n == 0) return kTestLength + 1;
  std::int64_t third = (n + 2) / 3 - 1;  // the place, from 0 at the top, of that attempt
  for (int g = kTestLength; g >= 0; --g) {
    third -= scores[static_cast<size_t>(g)];
    if (third < 0) return g;
  }
  return 0;
}

// Works out q's figures from its counts and sums, upper the score from which an attempt is
// of the best-scoring third; the covariance of its mark with the score where it has one (two
// attempts and more), for the effective weights.
std::optional<double> work_out(QuestionStats& q, const QuestionSums& s, int upper_score) {
  std::int64_t n = q.asked, r = q.right;
  double dn = static_cast<double>(n);
  q.facility = 100.0 * static_cast<double>(r) / dn;
  bool key_is_option = q.key >= '1' && q.key < '1' + q.options;
  q.random_guess_score = key_is_option ? 100.0 / q.options : 0;
  q.intended_weight = 100 / kFullMark;
  // n times the sums of squares and products about the means.
  std::int64_t mark_spread = r * (n - r);
  std::int64_t rest_spread = n * s.rest_squares - s.rest * s.rest;
  std::int64_t product = n * s.rest_when_right - r * s.rest;
  std::int64_t top = 0;  // the r largest rests: paired with the r right marks, the most
  for (std::int64_t y = kTestLength - 1, left = r; y >= 0 && left > 0; --y) {
    std::int64_t k = std::min(left, s.rests[static_cast<size_t>(y)]);
    top += k * y;
    left -= k;
  }
  std::int64_t most = n * top - r * s.rest;
  std::optional<double> with_score;
  if (n > 1) {
    q.standard_deviation = 100 * std::sqrt(static_cast<double>(mark_spread) / dn / (dn - 1));
    with_score = static_cast<double>(product + mark_spread) / dn / (dn - 1);
    q.negative_covariance = *with_score < 0;
  }
  if (mark_spread > 0 && rest_spread > 0)
    q.discrimination_index =
        100 * static_cast<double>(product) /
        std::sqrt(static_cast<double>(mark_spread) * static_cast<double>(rest_spread));
  if (most != 0) {
    q.discriminative_efficiency = 100 * static_cast<double>(product) / static_cast<double>(most);
    q.dubious = *q.discriminative_efficiency < kDubiousEfficiency;
  }
  std::array<std::int64_t, 4> upper{};  // how often the best-scoring third chose each option
  for (int g = std::max(upper_score, 0); g <= kTestLength; ++g)
    for (size_t o = 0; o < 4; ++o) upper[o] += s.chosen_at[static_cast<size_t>(g)][o];
  if (q.key >= '1' && q.key <= '4') {
    auto key = static_cast<size_t>(q.key - '1');
    q.upper_key_count = upper[key];
    for (size_t o = 0; o < 4; ++o)
      if (o != key && upper[o] > upper[key] && upper[o] > q.upper_choice_count) {
        q.upper_choice = static_cast<char>('1' + o);
        q.upper_choice_count = upper[o];
      }
  }
  return with_score;
}

// What bank shows of q, where it shows it.
void describe(QuestionStats* q, const std::vector<BankQuestion>& bank) {
  if (q->question <= 0 || static_cast<size_t>(q->question) >= bank.size()) return;
  const BankQuestion& b = bank[static_cast<size_t>(q->question)];
  if (b.options < 2 || b.options > 4) return;
  q->options = b.options;
  q->options_known = true;
  q->text = b.text;
}

}  // namespace

std::string question_lines(std::string_view shown, size_t max_characters) {
  std::string text;
  bool started = false;
  for (std::string_view line : split(shown, '\n')) {
    std::string_view l = trim(line);
    if (l.empty()) {
      if (started) break;
      continue;
    }
    if (l.size() >= 3 && l[0] >= '1' && l[0] <= '4' && l[1] == '.' && l[2] == ' ') break;
    if (started) text += ' ';
    text += l;
    started = true;
  }
  text = collapse_blanks(text);
  // Cut after the last whole word that fits.
  size_t at = 0, count = 0, last_space = std::string::npos;
  for (; at < text.size() && count < max_characters; ++count) {
    if (text[at] == ' ') last_space = at;
    size_t n = utf8_length(text, at);
    at += n == 0 ? 1 : n;
  }
  if (at >= text.size()) return text;
  if (text[at] != ' ' && last_space != std::string::npos) at = last_space;
  return text.substr(0, at) + "\u2026";
}

namespace {

// The place in t->questions of the question number asked at position n of a, made where it
// has none yet: the look-up that the loop below makes at once for a number it has seen.
size_t question_place(const Attempt& a, int n, QuestionTally* t) {
  std::int64_t number = a.asked[n];
  size_t place = t->questions.size();
  if (number >= 0 && number < QuestionTally::kDenseQuestions) {
    auto at = static_cast<size_t>(number);
    if (at >= t->dense.size()) t->dense.resize(std::max(at + 1, 2 * t->dense.size()));
    if (t->dense[at] != 0) return t->dense[at] - 1;
    t->dense[at] = static_cast<std::uint32_t>(place + 1);
  } else {
    place = t->index.try_emplace(number, place).first->second;
  }
  if (place == t->questions.size()) {
    t->questions.push_back({});
    t->questions.back().question = number;
    t->questions.back().key = a.right[n];
    t->questions.back().key_line = a.line;
  }
  return place;
}

}  // namespace

void tally_questions(const Attempt& a, QuestionTally* t) {
  if (a.score < 0) return;
  auto score = static_cast<size_t>(std::min(a.score, kTestLength));
  ++t->scores[score];
  for (int n = 1; n <= kTestLength; ++n) {
    // Of a number seen before below dense's size, the place is found here; any other's there.
    std::int64_t number = a.asked[n];
    std::uint32_t known = number >= 0 && static_cast<std::uint64_t>(number) < t->dense.size()
                              ? t->dense[static_cast<size_t>(number)]
                              : 0;
    size_t place = known != 0 ? known - 1 : question_place(a, n, t);
    QuestionTally::Counts& c = t->questions[place];
    if (a.line < c.key_line) {  // the key is the right answer of the earliest attempt
      c.key = a.right[n];
      c.key_line = a.line;
    }
    auto option = static_cast<unsigned>(a.answers[n] - '1');
    option = option > 3 ? (a.answers[n] < '1' ? 0 : 3) : option;  // as std::clamp to 0..3
    ++c.by_choice[(score * 4 + option) * 2 + (a.answers[n] == a.right[n] ? 1 : 0)];
  }
}

namespace {

// A question's counts and sums, from its tally.
void count_up(const QuestionTally::Counts& c, QuestionStats* q, QuestionSums* s) {
  q->question = c.question;
  q->key = c.key;
  for (int score = 0; score <= kTestLength; ++score) {
    for (size_t o = 0; o < 4; ++o) {
      for (int right = 0; right <= 1; ++right) {
        std::int64_t k =
            c.by_choice[(static_cast<size_t>(score) * 4 + o) * 2 + static_cast<size_t>(right)];
        std::int64_t rest = std::clamp(score - right, 0, kTestLength - 1);
        q->asked += k;
        q->right += right * k;
        q->chosen[o] += k;
        s->rest += rest * k;
        s->rest_squares += rest * rest * k;
        s->rest_when_right += right * rest * k;
        s->rests[static_cast<size_t>(rest)] += k;
        s->chosen_at[static_cast<size_t>(score)][o] += k;
      }
    }
  }
}

}  // namespace

std::vector<QuestionStats> question_stats(const std::vector<Attempt>& attempts,
                                          const std::vector<BankQuestion>& bank) {
  QuestionTally t;
  for (const Attempt& a : attempts) tally_questions(a, &t);
  return question_stats(std::move(t), bank);
}

std::vector<QuestionStats> question_stats(QuestionTally&& t,
                                          const std::vector<BankQuestion>& bank) {
  std::vector<QuestionStats> stats(t.questions.size());
  const int upper = upper_third_score(t.scores);
  std::vector<std::optional<double>> with_score(stats.size());
  double root_sum = 0;
  std::int64_t weighed = 0;
  for (size_t i = 0; i < stats.size(); ++i) {
    QuestionSums sums;
    count_up(t.questions[i], &stats[i], &sums);
    describe(&stats[i], bank);
    with_score[i] = work_out(stats[i], sums, upper);
    if (!with_score[i]) continue;
    ++weighed;
    if (*with_score[i] >= 0) root_sum += std::sqrt(*with_score[i]);
  }
  // Moodle's weight of a question is its root's share of the roots' sum over the test's
  // questions. An attempt asks kTestLength of the weighed questions, so a question's share
  // of the attempts that ask it is its root's of kTestLength / weighed of that sum; with
  // as many questions as the test, the two are one.
  for (size_t i = 0; i < stats.size(); ++i)
    if (with_score[i] && *with_score[i] >= 0 && root_sum > 0)
      stats[i].effective_weight =
          100 * std::sqrt(*with_score[i]) * static_cast<double>(weighed) / (kFullMark * root_sum);
  std::sort(stats.begin(), stats.end(),
            [](const QuestionStats& a, const QuestionStats& b) { return a.question < b.question; });
  return stats;
}

namespace {

std::string figure(const std::optional<double>& v) {
  return v ? fixed(*v, 2) : "-";
}

std::string effective_text(const QuestionStats& q) {
  return q.negative_covariance ? "neg.cov" : figure(q.effective_weight);
}

}  // namespace

namespace {

// text wrapped at its spaces into lines of at most width columns, the lines after the first
// indented by two blanks, each ended by a line feed.
std::string wrapped(std::string_view text, size_t width) {
  std::string out, line;
  for (std::string_view word : split(text, ' ')) {
    if (!line.empty() && columns(line) + 1 + columns(word) > width) {
      out += line + "\n";
      line = "  ";
    }
    if (!line.empty() && line != "  ") line += ' ';
    line += word;
  }
  return out + line + "\n";
}

// How many options q has, as the table shows it: "4?" where the bank is gone.
std::string options_text(const QuestionStats& q) {
  return std::to_string(q.options) + (q.options_known ? "" : "?");
}

// The count of option o (0..3) that q's row shows: empty past its options, unless an answer
// of the record chose it all the same.
bool shows_option(const QuestionStats& q, int o) {
  return o < q.options || q.chosen[static_cast<size_t>(o)] > 0;
}

// The warnings of q, each wrapped within 80 columns.
std::string warnings_of(const QuestionStats& q) {
  std::string name = "question " + std::to_string(q.question);
  std::string key = q.key == '?' ? "?" : std::string(1, q.key);
  std::string out;
  if (q.upper_choice != '\0')
    out +=
        wrapped(name + ": the best-scoring third chose " + q.upper_choice + " (" +
                    std::to_string(q.upper_choice_count) + " times) more often than the key's " +
                    key + " (" + std::to_string(q.upper_key_count) + " times): is the key right?",
                80);
  if (q.right == 0)
    out += wrapped(name + ": nobody of " + std::to_string(q.asked) +
                       " answered it right: is the key (" + key + ") right?",
                   80);
  else if (q.right == q.asked)
    out += wrapped(name + ": everybody of " + std::to_string(q.asked) +
                       " answered it right: it tells no one apart",
                   80);
  else if (q.discrimination_index && *q.discrimination_index < 0)
    out += wrapped(name +
                       ": negative discrimination: the weaker students answer it right more "
                       "often than the stronger; look at its wording and its key",
                   80);
  return out;
}

}  // namespace

std::string question_table(const std::vector<QuestionStats>& stats, std::int64_t min_answers) {
  size_t width = 8;  // "question"
  for (const QuestionStats& q : stats) width = std::max(width, std::to_string(q.question).size());
  std::string out = pad_left("question", width) +
                    " asked facility     SD  guess intended effective discrim.  effic.\n";
  std::string counts =
      pad_left("question", width) + "  options  asked  right      1      2      3      4\n";
  std::string warnings;
  bool any_dubious = false, any_negative = false, any_assumed = false;
  for (const QuestionStats& q : stats) {
    std::string number = pad_left(std::to_string(q.question), width);
    out += number + " " + pad_left(std::to_string(q.asked), 5) + " " +
           pad_left(fixed(q.facility, 2), 8) + " " + pad_left(figure(q.standard_deviation), 6) +
           " " + pad_left(fixed(q.random_guess_score, 2), 6) + " " +
           pad_left(fixed(q.intended_weight, 2), 8) + " " + pad_left(effective_text(q), 9) + " " +
           pad_left(figure(q.discrimination_index), 8) + " " +
           pad_left(figure(q.discriminative_efficiency), 7) + (q.dubious ? " !" : "") + "\n";
    any_dubious |= q.dubious;
    any_negative |= q.negative_covariance;
    any_assumed |= !q.options_known;
    std::string row = number + "  " + pad_left(options_text(q), 7) + "  " +
                      pad_left(std::to_string(q.asked), 5) + "  " +
                      pad_left(std::to_string(q.right), 5);
    std::string shown;
    for (int o = 0; o < 4; ++o) {
      std::string count;
      if (shows_option(q, o)) {
        count = std::to_string(q.chosen[static_cast<size_t>(o)]);
        if (q.key == '1' + o) count = "*" + count;
      }
      row += "  " + pad_left(count, 5);
    }
    counts += std::string(trim_right(row)) + "\n";
    if (q.asked >= min_answers) warnings += warnings_of(q);
  }
  out +=
      "percents; SD: standard deviation; guess: random guess score;\n"
      "intended, effective: intended and effective weight;\n"
      "discrim.: discrimination index; effic.: discriminative efficiency";
  if (any_dubious) out += "\n!: a dubious question (an efficiency below 15%)";
  if (any_negative) out += "\nneg.cov: its mark varies against the score, so it has no weight";
  out += "\n\nthe answers chosen (* marks the key):\n" + counts;
  if (any_assumed)
    out +=
        "4?: the bank of this build is no longer in the lab, so four options are assumed,\n"
        "  as every question had\n";
  if (!warnings.empty()) out += "\n" + warnings;
  return out;
}

namespace {

// Option digit d ('1'..'4') as the students typed it, with the source's letter beside:
// "3 (C)".
std::string option_name(char d) {
  if (d < '1' || d > '4') return std::string(1, d);
  return std::string(1, d) + " (" + static_cast<char>('A' + (d - '1')) + ")";
}

}  // namespace

ReportTable question_report_table(const std::vector<QuestionStats>& stats) {
  ReportTable t;
  t.header = {"Question", "Text",  "Options", "Right answer", "Attempts",
              "Right",    "1 (A)", "2 (B)",   "3 (C)",        "4 (D)"};
  t.text_column = 1;
  for (const QuestionStats& q : stats) {
    std::vector<std::string> row = {std::to_string(q.question),
                                    q.text,
                                    options_text(q),
                                    option_name(q.key),
                                    std::to_string(q.asked),
                                    std::to_string(q.right)};
    for (int o = 0; o < 4; ++o)
      row.push_back(shows_option(q, o) ? std::to_string(q.chosen[static_cast<size_t>(o)]) : "");
    t.rows.push_back(std::move(row));
  }
  return t;
}

ReportTable question_figures_table(const std::vector<QuestionStats>& stats) {
  ReportTable t;
  t.header = {"Question",
              "Text",
              "Facility index",
              "Standard deviation",
              "Random guess score",
              "Intended weight",
              "Effective weight",
              "Discrimination index",
              "Discriminative efficiency",
              "Dubious"};
  t.text_column = 1;
  auto share = [](const std::optional<double>& v) { return v ? percent(*v) : "-"; };
  for (const QuestionStats& q : stats)
    t.rows.push_back({std::to_string(q.question), question_lines(q.text, 60), percent(q.facility),
                      share(q.standard_deviation), percent(q.random_guess_score),
                      percent(q.intended_weight),
                      q.negative_covariance ? "negative covariance" : share(q.effective_weight),
                      share(q.discrimination_index), share(q.discriminative_efficiency),
                      q.dubious ? "dubious" : ""});
  return t;
}

std::vector<std::string> question_report_notes(const std::vector<QuestionStats>& stats) {
  std::vector<std::string> notes = {
      "An answer is the digit the students typed, with the source's letter beside: option 1 "
      "is A, 2 is B."};
  for (const QuestionStats& q : stats)
    if (!q.options_known) {
      notes.push_back(
          "The bank of this build is no longer in the lab: each question is taken to have "
          "four options (4?), as every question had, and its text is not shown.");
      break;
    }
  return notes;
}

std::vector<QuestionChartRow> question_chart(const std::vector<QuestionStats>& stats) {
  std::vector<QuestionChartRow> out;
  for (const QuestionStats& q : stats)
    out.push_back({"Q" + std::to_string(q.question), q.facility,
                   q.discriminative_efficiency.value_or(std::nan("")), q.dubious});
  return out;
}

}  // namespace quizgate
