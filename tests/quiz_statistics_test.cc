// The statistics of a class's attempts: the test's figures and each question's, checked
// against values worked out by hand and against Moodle's formulas written out here as its
// report states them (two passes about the mean, the marks sorted for the largest
// covariance), apart from the counting the module does.
#include "quiz_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace quizgate {
namespace {

constexpr std::int64_t kDay = 1798070400;  // 2026-12-24T00:00:00Z

// A finished attempt of user: answers to questions shift+1..shift+15 at positions 1..15,
// scored against key (1 throughout unless given).
Attempt attempt(const std::string& user, const std::string& answers, int shift = 0,
                const std::string& key = std::string(15, '1')) {
  Attempt a;
  a.user = user;
  a.build = "b1";
  a.started = kDay;
  a.finished = kDay + 1;
  a.score = 0;
  for (int n = 1; n <= kTestLength; ++n) {
    a.asked[n] = n + shift;
    a.answers[n] = answers[static_cast<size_t>(n - 1)];
    a.right[n] = key[static_cast<size_t>(n - 1)];
    a.score += a.answers[n] == a.right[n];
  }
  return a;
}

// right answers first, the rest wrong (2).
std::string scoring(int right) {
  return std::string(static_cast<size_t>(right), '1') +
         std::string(static_cast<size_t>(15 - right), '2');
}

TestSummary summary_of(const std::vector<Attempt>& attempts, AttemptChoice choice) {
  return test_summary(attempts, AttemptFilter(), choice);
}

// Moodle's test figures of scores and position marks, as its calculator states them.
struct Reference {
  double mean = 0, median = 0, sd = 0, skewness = 0, kurtosis = 0, cic = 0, ratio = 0, se = 0;
};
Reference moodle_figures(const std::vector<Attempt>& attempts) {
  Reference r;
  double s = static_cast<double>(attempts.size());
  std::vector<double> x;
  for (const Attempt& a : attempts) x.push_back(a.score);
  for (double v : x) r.mean += v / s;
  std::sort(x.begin(), x.end());
  size_t n = x.size();
  r.median = n % 2 ? x[n / 2] : (x[n / 2 - 1] + x[n / 2]) / 2;
  double p2 = 0, p3 = 0, p4 = 0;
  for (double v : x) {
    p2 += std::pow(v - r.mean, 2);
    p3 += std::pow(v - r.mean, 3);
    p4 += std::pow(v - r.mean, 4);
  }
  r.sd = std::sqrt(p2 / (s - 1));
  double m2 = p2 / s, m3 = p3 / s, m4 = p4 / s;
  double k2 = s * m2 / (s - 1);
  double k3 = s * s * m3 / ((s - 1) * (s - 2));
  r.skewness = k3 / std::pow(k2, 3.0 / 2);
  double k4 = s * s * ((s + 1) * m4 - 3 * (s - 1) * m2 * m2) / ((s - 1) * (s - 2) * (s - 3));
  r.kurtosis = k4 / (k2 * k2);
  double variances = 0;  // of each position's mark, two passes
  for (int q = 1; q <= kTestLength; ++q) {
    double mean = 0, sum = 0;
    for (const Attempt& a : attempts) mean += (a.answers[q] == a.right[q]) / s;
    for (const Attempt& a : attempts) sum += std::pow((a.answers[q] == a.right[q]) - mean, 2);
    variances += sum / (s - 1);
  }
  double p = kTestLength;
  r.cic = (100 * p / (p - 1)) * (1 - variances / k2);
  r.ratio = 100 * std::sqrt(1 - r.cic / 100);
  r.se = r.ratio * r.sd / 100;
  return r;
}

TEST(TestSummary, ThreeStudentsWorkedOutByHand) {
  // Scores 0, 5 and 10: mean 5, squares about it 50, so a standard deviation of 5 (33.33% of
  // 15) and no skew. Positions 1-5 are right twice, 6-10 once, 11-15 never: each of the ten
  // varies by 1/3, the score by 25, so the consistency is 15/14 (1 - (10/3)/25) = 92.86%,
  // the error ratio sqrt(1/14) = 26.73% and the standard error 5 sqrt(1/14) = 8.91% of 15.
  std::vector<Attempt> a = {attempt("ann", scoring(0)), attempt("bob", scoring(5)),
                            attempt("cat", scoring(10))};
  TestSummary t = summary_of(a, AttemptChoice::kHighest);
  EXPECT_EQ(t.first_count, 3);
  EXPECT_EQ(t.all_count, 3);
  EXPECT_EQ(t.count, 3);
  EXPECT_DOUBLE_EQ(*t.all_average, 5);
  EXPECT_DOUBLE_EQ(*t.median, 5);
  EXPECT_DOUBLE_EQ(*t.standard_deviation, 5);
  EXPECT_NEAR(*t.skewness, 0, 1e-12);
  EXPECT_FALSE(t.kurtosis);  // needs four attempts
  EXPECT_NEAR(*t.internal_consistency, 1300.0 / 14, 1e-9);
  EXPECT_NEAR(*t.error_ratio, 100 / std::sqrt(14.0), 1e-9);
  EXPECT_NEAR(*t.standard_error, 5 / std::sqrt(14.0), 1e-9);
  std::vector<ReportFigure> f = summary_figures(t, AttemptChoice::kHighest);
  std::vector<ReportFigure> want = {
      {"Number of complete graded first attempts", "3"},
      {"Total number of complete graded attempts", "3"},
      {"Average grade of first attempts", "33.33%"},
      {"Average grade of all attempts", "33.33%"},
      {"Average grade of last attempts", "33.33%"},
      {"Average grade of highest graded attempts", "33.33%"},
      {"Median grade (for highest graded attempt)", "33.33%"},
      {"Standard deviation (for highest graded attempt)", "33.33%"},
      {"Score distribution skewness (for highest graded attempt)", "0.0000"},
      {"Coefficient of internal consistency (for highest graded attempt)", "92.86%"},
      {"Error ratio (for highest graded attempt)", "26.73%"},
      {"Standard error (for highest graded attempt)", "8.91%"},
  };
  ASSERT_EQ(f.size(), want.size());
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(f[i].name, want[i].name);
    EXPECT_EQ(f[i].value, want[i].value) << f[i].name;
  }
  EXPECT_EQ(summary_figures(t, AttemptChoice::kLast)[6].name, "Median grade (for last attempt)");
  EXPECT_EQ(summary_figures(t, AttemptChoice::kAll)[6].name, "Median grade (for all attempts)");
  std::string text = summary_text(f);
  EXPECT_NE(
      text.find("Median grade (for highest graded attempt):                         33.33%\n"),
      std::string::npos)
      << text;
}

TEST(TestSummary, AClassAgainstMoodlesFormulas) {
  // Seven students whose scores lean low and whose answers do not line up by position.
  std::vector<Attempt> a = {
      attempt("s1", "111111111111111"), attempt("s2", "112111211121112"),
      attempt("s3", "121212121212121"), attempt("s4", "211122212221222"),
      attempt("s5", "222212222122212"), attempt("s6", "221222222222222"),
      attempt("s7", "122222212222222"),
  };
  Reference r = moodle_figures(a);
  TestSummary t = summary_of(a, AttemptChoice::kAll);
  EXPECT_NEAR(*t.all_average, r.mean, 1e-9);
  EXPECT_NEAR(*t.median, r.median, 1e-9);
  EXPECT_NEAR(*t.standard_deviation, r.sd, 1e-9);
  EXPECT_NEAR(*t.skewness, r.skewness, 1e-9);
  EXPECT_NEAR(*t.kurtosis, r.kurtosis, 1e-9);
  EXPECT_NEAR(*t.internal_consistency, r.cic, 1e-9);
  EXPECT_NEAR(*t.error_ratio, r.ratio, 1e-9);
  EXPECT_NEAR(*t.standard_error, r.se, 1e-9);
  EXPECT_GT(*t.skewness, 0.1);  // a shape worth checking, not a symmetric one
  // An even number of attempts: the median is the mean of the middle two.
  a.pop_back();
  EXPECT_NEAR(*summary_of(a, AttemptChoice::kAll).median, moodle_figures(a).median, 1e-12);
}

TEST(TestSummary, EdgeCases) {
  // One attempt: its counts, averages and median, nothing of a spread.
  TestSummary one = summary_of({attempt("ann", scoring(9))}, AttemptChoice::kHighest);
  EXPECT_EQ(one.first_count, 1);
  EXPECT_DOUBLE_EQ(*one.highest_average, 9);
  EXPECT_DOUBLE_EQ(*one.median, 9);
  EXPECT_FALSE(one.standard_deviation);
  EXPECT_FALSE(one.skewness);
  EXPECT_FALSE(one.internal_consistency);
  std::vector<ReportFigure> f = summary_figures(one, AttemptChoice::kHighest);
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f.back().value, "60.00%");
  // Two attempts: a spread, no shape yet.
  TestSummary two =
      summary_of({attempt("ann", scoring(9)), attempt("bob", scoring(5))}, AttemptChoice::kHighest);
  EXPECT_NEAR(*two.standard_deviation, std::sqrt(8.0), 1e-12);
  EXPECT_FALSE(two.skewness);
  EXPECT_FALSE(two.internal_consistency);
  // Everybody right, nobody right: a score that never varies has no shape or consistency.
  for (int score : {15, 0}) {
    SCOPED_TRACE(score);
    std::vector<Attempt> same = {attempt("a", scoring(score)), attempt("b", scoring(score)),
                                 attempt("c", scoring(score)), attempt("d", scoring(score))};
    TestSummary t = summary_of(same, AttemptChoice::kHighest);
    EXPECT_DOUBLE_EQ(*t.median, score);
    EXPECT_DOUBLE_EQ(*t.standard_deviation, 0);
    EXPECT_FALSE(t.skewness);
    EXPECT_FALSE(t.kurtosis);
    EXPECT_FALSE(t.internal_consistency);
    EXPECT_FALSE(t.error_ratio);
    EXPECT_FALSE(t.standard_error);
  }
  // All the attempts of one student: first 4, highest 9, last 6, all 19/3.
  std::vector<Attempt> own = {attempt("ann", scoring(4)), attempt("ann", scoring(9)),
                              attempt("ann", scoring(6))};
  TestSummary t = summary_of(own, AttemptChoice::kFirst);
  EXPECT_EQ(t.first_count, 1);
  EXPECT_EQ(t.all_count, 3);
  EXPECT_EQ(t.count, 1);
  EXPECT_DOUBLE_EQ(*t.median, 4);
  EXPECT_FALSE(t.standard_deviation);
  f = summary_figures(t, AttemptChoice::kFirst);
  EXPECT_EQ(f[2].value, "26.67%");  // first
  EXPECT_EQ(f[3].value, "42.22%");  // all
  EXPECT_EQ(f[4].value, "40.00%");  // last
  EXPECT_EQ(f[5].value, "60.00%");  // highest
  EXPECT_EQ(f[6].name, "Median grade (for first attempts)");
  // Its three attempts taken all: squares of 49, 64 and 1 ninths about 19/3, a skew.
  TestSummary all = summary_of(own, AttemptChoice::kAll);
  EXPECT_NEAR(*all.standard_deviation, std::sqrt((49.0 + 64.0 + 1.0) / 9 / 2), 1e-12);
  EXPECT_NEAR(*all.skewness, moodle_figures(own).skewness, 1e-12);
  // No attempt at all: counts of none and no figure.
  TestSummary none = summary_of({}, AttemptChoice::kHighest);
  EXPECT_EQ(summary_figures(none, AttemptChoice::kHighest).size(), 2u);
}

// Every figure of a summary, an empty one as -1, to compare two summaries whole.
std::vector<double> every_figure(const TestSummary& t) {
  std::vector<double> out = {static_cast<double>(t.first_count), static_cast<double>(t.all_count),
                             static_cast<double>(t.count)};
  for (const std::optional<double>& v :
       {t.first_average, t.highest_average, t.last_average, t.all_average, t.median,
        t.standard_deviation, t.skewness, t.kurtosis, t.internal_consistency, t.error_ratio,
        t.standard_error})
    out.push_back(v.value_or(-1));
  return out;
}

TEST(TestSummary, TalliedInAnyOrderAsChosen) {
  // A record of six students, most with several attempts: two of ann's highest tie with
  // different answers right, two of bob's last end at the same second, cat's later start
  // ends first; eve has an attempt never finished and one of another build.
  struct Row {
    const char* user;
    int score, shift;  // right answers, from position 1 + shift on
    std::int64_t finished;
    const char* build = "b1";
  };
  const Row rows[] = {
      {"ann", 4, 0, 10},        {"bob", 7, 2, 11},  {"cat", 12, 1, 40}, {"ann", 9, 3, 12},
      {"dan", 10, 5, 13},       {"ann", 9, 7, 14},  {"bob", 11, 4, 30}, {"cat", 5, 9, 20},
      {"eve", -1, 0, -1},       {"fay", 2, 6, 15},  {"bob", 8, 8, 30},  {"eve", 13, 2, 16},
      {"eve", 15, 0, 17, "b2"}, {"ann", 6, 11, 18}, {"fay", 14, 3, 19},
  };
  std::vector<Attempt> record;
  for (const Row& r : rows) {
    std::string answers(15, '2');
    for (int k = 0; k < r.score; ++k) answers[static_cast<size_t>((r.shift + k) % 15)] = '1';
    Attempt a = attempt(r.user, answers);
    a.build = r.build;
    a.line = 10 * static_cast<std::int64_t>(record.size()) + 3;
    a.finished = r.finished < 0 ? -1 : kDay + r.finished;
    if (r.score < 0) a.score = -1;
    record.push_back(a);
  }
  AttemptFilter filter;
  filter.builds = {"b1"};
  for (AttemptChoice choice : {AttemptChoice::kFirst, AttemptChoice::kHighest, AttemptChoice::kLast,
                               AttemptChoice::kAll}) {
    SCOPED_TRACE(static_cast<int>(choice));
    TestSummary whole = test_summary(record, filter, choice);
    // The figures of the attempts chosen_attempts chooses, by Moodle's formulas.
    std::vector<Attempt> chosen = chosen_attempts(record, filter, choice);
    Reference r = moodle_figures(chosen);
    EXPECT_EQ(whole.count, static_cast<std::int64_t>(chosen.size()));
    EXPECT_NEAR(*whole.median, r.median, 1e-12);
    EXPECT_NEAR(*whole.standard_deviation, r.sd, 1e-9);
    EXPECT_NEAR(*whole.skewness, r.skewness, 1e-9);
    EXPECT_NEAR(*whole.kurtosis, r.kurtosis, 1e-9);
    EXPECT_NEAR(*whole.internal_consistency, r.cic, 1e-9);
    EXPECT_NEAR(*whole.standard_error, r.se, 1e-9);
    std::vector<std::pair<AttemptChoice, std::optional<double>>> averages = {
        {AttemptChoice::kFirst, whole.first_average},
        {AttemptChoice::kHighest, whole.highest_average},
        {AttemptChoice::kLast, whole.last_average},
        {AttemptChoice::kAll, whole.all_average}};
    for (const auto& [of, average] : averages)
      EXPECT_NEAR(*average, moodle_figures(chosen_attempts(record, filter, of)).mean, 1e-12);
    // Fed in any order, the tally gives the same summary to the last bit.
    std::vector<Attempt> shuffled = record;
    for (std::uint32_t turn = 0; turn < 3; ++turn) {
      std::shuffle(shuffled.begin(), shuffled.end(), std::minstd_rand(turn));
      SummaryTally t{filter, choice, {}, {}, {}, {}};
      for (const Attempt& a : shuffled) tally(a, &t);
      EXPECT_EQ(every_figure(test_summary(t)), every_figure(whole));
      // The same with each student kept at the place the students' tally gives, as one
      // pass over the record keeps them, and so the attempts chosen.
      StudentTally students{filter, choice, {}};
      SummaryTally placed{filter, choice, {}, {}, {}, {}};
      ChosenAttempts taken{filter, choice, {}, {}, {}};
      for (const Attempt& a : shuffled) {
        Verdict v = judge(filter, a);
        size_t place = tally(a, v, &students);
        tally(a, v.takes, place, &placed);
        choose(a, v.takes, place, &taken);
      }
      EXPECT_EQ(every_figure(test_summary(placed)), every_figure(whole));
      std::vector<std::int64_t> lines, want;
      for (const Attempt& a : quizgate::chosen(std::move(taken))) lines.push_back(a.line);
      for (const Attempt& a : chosen) want.push_back(a.line);
      EXPECT_EQ(lines, want);
    }
  }
}

TEST(GradeDistribution, OneBarAGrade) {
  std::vector<Attempt> a = {attempt("a", scoring(15)), attempt("b", scoring(9)),
                            attempt("c", scoring(9)), attempt("d", scoring(0))};
  std::vector<ReportBar> bars = grade_distribution(a);
  ASSERT_EQ(bars.size(), 16u);
  EXPECT_EQ(bars[9].label, "9");
  EXPECT_DOUBLE_EQ(bars[9].value, 2);
  EXPECT_EQ(bars[9].shown, "2");
  EXPECT_DOUBLE_EQ(bars[15].value, 1);
  EXPECT_DOUBLE_EQ(bars[0].value, 1);
  EXPECT_DOUBLE_EQ(bars[3].value, 0);
  for (const ReportBar& b : bars) EXPECT_DOUBLE_EQ(b.max, 2);
}

// Moodle's figures of one question (a fixed one, in every attempt), as its calculator
// states them: mark x and the rest of the score y, the marks sorted for the largest
// covariance, and the covariance with the score for the weight.
struct QuestionReference {
  double sd = 0, discrimination = 0, efficiency = 0, with_score = 0;
};
QuestionReference moodle_question(const std::vector<Attempt>& attempts, int position) {
  std::vector<double> x, y;
  for (const Attempt& a : attempts) {
    x.push_back(a.answers[position] == a.right[position]);
    y.push_back(a.score - x.back());
  }
  double s = static_cast<double>(x.size()), mx = 0, my = 0, mt = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    mx += x[i] / s;
    my += y[i] / s;
    mt += (x[i] + y[i]) / s;
  }
  std::vector<double> sx = x, sy = y;
  std::sort(sx.begin(), sx.end());
  std::sort(sy.begin(), sy.end());
  double vx = 0, vy = 0, cov = 0, covmax = 0, covt = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    vx += (x[i] - mx) * (x[i] - mx) / (s - 1);
    vy += (y[i] - my) * (y[i] - my) / (s - 1);
    cov += (x[i] - mx) * (y[i] - my) / (s - 1);
    covmax += (sx[i] - mx) * (sy[i] - my) / (s - 1);
    covt += (x[i] - mx) * (x[i] + y[i] - mt) / (s - 1);
  }
  return {std::sqrt(vx) * 100, 100 * cov / std::sqrt(vx * vy), 100 * cov / covmax, covt};
}

// Six students; question 1 is right for the three best and wrong for the three weakest,
// question 2 the other way round; question 15's key is 2, and everybody answers 1.
std::vector<Attempt> six_students() {
  std::string key(15, '1');
  key[14] = '2';
  return {
      attempt("s1", "121111111111111", 0, key), attempt("s2", "131111111111211", 0, key),
      attempt("s3", "141111111112221", 0, key), attempt("s4", "212222222222221", 0, key),
      attempt("s5", "312222222222221", 0, key), attempt("s6", "412222222222221", 0, key),
  };
}

// The tally takes attempts in any order, as a record gives them by their finish, and gives
// the figures of the attempts in record order: a question's key is the right answer of the
// attempt of the earliest line.
TEST(QuestionTally, AnyOrderGivesTheFiguresOfTheRecordsOrder) {
  std::vector<Attempt> a = six_students();
  a.push_back(attempt("s7", "212222222222222", 0, std::string(15, '2')));  // keys of its own
  for (size_t i = 0; i < a.size(); ++i) a[i].line = static_cast<std::int64_t>(10 * i + 1);
  std::string in_order = question_table(question_stats(a), 1);
  QuestionTally backwards;
  for (size_t i = a.size(); i-- > 0;) tally_questions(a[i], &backwards);
  Attempt unfinished = a[0];
  unfinished.score = -1;  // passed over
  tally_questions(unfinished, &backwards);
  std::vector<QuestionStats> stats = question_stats(std::move(backwards));
  EXPECT_EQ(question_table(stats, 1), in_order);
  ASSERT_EQ(stats.size(), 15u);
  EXPECT_EQ(stats[0].key, '1');   // s1's, not s7's
  EXPECT_EQ(stats[14].key, '2');  // s1's too
  EXPECT_EQ(stats[0].asked, 7);
}

TEST(QuestionStats, EveryFigureAgainstMoodlesFormulas) {
  std::vector<Attempt> a = six_students();
  std::vector<QuestionStats> stats = question_stats(a);
  ASSERT_EQ(stats.size(), 15u);
  const QuestionStats& q1 = stats[0];
  EXPECT_EQ(q1.question, 1);
  EXPECT_EQ(q1.asked, 6);
  EXPECT_EQ(q1.right, 3);
  EXPECT_EQ(q1.chosen, (std::array<std::int64_t, 4>{3, 1, 1, 1}));
  EXPECT_DOUBLE_EQ(q1.facility, 50);
  EXPECT_DOUBLE_EQ(q1.random_guess_score, 25);
  EXPECT_NEAR(q1.intended_weight, 100.0 / 15, 1e-12);
  // By hand: three of six right, so squares about the mean 6/4 over 5: sd sqrt(0.3).
  EXPECT_NEAR(*q1.standard_deviation, 100 * std::sqrt(0.3), 1e-9);
  // The correlation of the question's mark with the rest of the test's, worked out apart.
  EXPECT_NEAR(*q1.discrimination_index, 98.3758, 1e-3);
  EXPECT_NEAR(*stats[1].discrimination_index, -98.8764, 1e-3);
  // Every question asked in every attempt is one of Moodle's fixed ones: its formulas as
  // they stand, the effective weight among them.
  double roots = 0;
  for (int n = 1; n <= kTestLength; ++n) {
    double c = moodle_question(a, n).with_score;
    if (c >= 0) roots += std::sqrt(c);
  }
  for (int n = 1; n <= 14; ++n) {
    SCOPED_TRACE(n);
    const QuestionStats& q = stats[static_cast<size_t>(n - 1)];
    QuestionReference r = moodle_question(a, n);
    EXPECT_NEAR(*q.standard_deviation, r.sd, 1e-9);
    EXPECT_NEAR(*q.discrimination_index, r.discrimination, 1e-9);
    EXPECT_NEAR(*q.discriminative_efficiency, r.efficiency, 1e-9);
    EXPECT_EQ(q.dubious, r.efficiency < 15);
    EXPECT_EQ(q.negative_covariance, r.with_score < 0);
    if (r.with_score >= 0) {
      EXPECT_NEAR(*q.effective_weight, 100 * std::sqrt(r.with_score) / roots, 1e-9);
    } else {
      EXPECT_FALSE(q.effective_weight);
    }
  }
  // A larger class, each answer right by chance rising with the student's strength: its
  // efficiencies lie close to the dubious line on both sides.
  std::vector<Attempt> many;
  std::uint32_t seed = 3;
  for (int s = 0; s < 40; ++s) {
    std::string answers;
    for (int n = 1; n <= kTestLength; ++n) {
      seed = seed * 1103515245 + 12345;
      answers += (seed >> 16) % 100 < static_cast<std::uint32_t>(20 + s + 2 * n) ? '1' : '3';
    }
    many.push_back(attempt("m" + std::to_string(s), answers));
  }
  std::vector<QuestionStats> more = question_stats(many);
  int below = 0, above = 0;
  for (int n = 1; n <= kTestLength; ++n) {
    SCOPED_TRACE(n);
    const QuestionStats& q = more[static_cast<size_t>(n - 1)];
    QuestionReference r = moodle_question(many, n);
    EXPECT_NEAR(*q.discrimination_index, r.discrimination, 1e-9);
    EXPECT_NEAR(*q.discriminative_efficiency, r.efficiency, 1e-9);
    EXPECT_EQ(q.dubious, r.efficiency < 15);
    below += r.efficiency >= 10 && r.efficiency < 15;
    above += r.efficiency >= 15 && r.efficiency < 20;
  }
  EXPECT_GT(below, 0);
  EXPECT_GT(above, 0);
  // Question 2 goes against the score: dubious, no weight. Question 15, nobody right: no
  // spread, so no discrimination, no efficiency and not dubious.
  EXPECT_TRUE(stats[1].dubious);
  EXPECT_TRUE(stats[1].negative_covariance);
  const QuestionStats& q15 = stats[14];
  EXPECT_EQ(q15.key, '2');
  EXPECT_EQ(q15.right, 0);
  EXPECT_DOUBLE_EQ(*q15.standard_deviation, 0);
  EXPECT_FALSE(q15.discrimination_index);
  EXPECT_FALSE(q15.discriminative_efficiency);
  EXPECT_FALSE(q15.dubious);
  EXPECT_DOUBLE_EQ(*q15.effective_weight, 0);
  EXPECT_EQ(q15.upper_choice, '1');
  EXPECT_EQ(q15.upper_choice_count, 2);
  EXPECT_EQ(q15.upper_key_count, 0);
  // The weights of the test's fifteen questions share 100%.
  double sum = 0;
  for (const QuestionStats& q : stats) sum += q.effective_weight.value_or(0);
  EXPECT_NEAR(sum, 100, 1e-9);
}

TEST(QuestionStats, DrawnQuestionsAndEdgeCases) {
  // Two groups answering alike, drawn from a bank of 30: each question has the weight it
  // has among the fifteen its attempts asked, its figures those of its own attempts.
  std::vector<Attempt> one = six_students(), both = six_students();
  for (Attempt a : six_students()) {
    for (int n = 1; n <= kTestLength; ++n) a.asked[n] += 15;
    a.user += "b";
    both.push_back(a);
  }
  std::vector<QuestionStats> alone = question_stats(one), drawn = question_stats(both);
  ASSERT_EQ(drawn.size(), 30u);
  for (size_t i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    const QuestionStats &q = drawn[i + 15], &r = alone[i];
    EXPECT_EQ(q.question, r.question + 15);
    EXPECT_EQ(q.asked, 6);
    EXPECT_EQ(q.effective_weight.has_value(), r.effective_weight.has_value());
    if (r.effective_weight) {
      EXPECT_NEAR(*q.effective_weight, *r.effective_weight, 1e-9);
    }
    EXPECT_NEAR(q.discriminative_efficiency.value_or(-1), r.discriminative_efficiency.value_or(-1),
                1e-9);
  }
  // One attempt: a facility, nothing of a spread. Everybody right: no efficiency.
  std::vector<QuestionStats> single = question_stats({attempt("s", scoring(9))});
  EXPECT_DOUBLE_EQ(single[0].facility, 100);
  EXPECT_DOUBLE_EQ(single[14].facility, 0);
  EXPECT_FALSE(single[0].standard_deviation);
  EXPECT_FALSE(single[0].effective_weight);
  EXPECT_FALSE(single[0].discrimination_index);
  std::vector<QuestionStats> easy =
      question_stats({attempt("a", scoring(15)), attempt("b", scoring(15))});
  EXPECT_DOUBLE_EQ(*easy[3].standard_deviation, 0);
  EXPECT_FALSE(easy[3].discriminative_efficiency);
  EXPECT_FALSE(easy[3].effective_weight);  // no question varies: no weight
  // A key that is no answer code: nobody can guess it.
  std::vector<QuestionStats> odd =
      question_stats({attempt("a", scoring(3), 0, std::string(14, '1') + "?")});
  EXPECT_DOUBLE_EQ(odd[14].random_guess_score, 0);
}

TEST(QuestionTable, TwoDecimalsCountsAndWarnings) {
  std::vector<QuestionStats> stats = question_stats(six_students());
  std::string table = question_table(stats, 5);
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "question asked facility     SD  guess intended effective discrim.  effic.");
  EXPECT_NE(table.find("\n       1     6    50.00  54.77  25.00     6.67"), std::string::npos)
      << table;
  EXPECT_NE(
      table.find("\n       2     6    50.00  54.77  25.00     6.67   neg.cov   -98.88 -100.00 !\n"),
      std::string::npos)
      << table;
  EXPECT_NE(table.find("!: a dubious question (an efficiency below 15%)"), std::string::npos);
  EXPECT_NE(table.find("\n       1       4?      6      3     *3      1      1      1\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("4?: the bank of this build is no longer in the lab"), std::string::npos);
  EXPECT_NE(table.find("question 15: nobody of 6 answered it right: is the key (2) right?"),
            std::string::npos);
  EXPECT_NE(table.find("question 2: negative discrimination"), std::string::npos);
  // Every line within 80 columns, the warnings wrapped with their words whole.
  EXPECT_NE(table.find("question 15: the best-scoring third chose 1 (2 times) more often than "
                       "the key's\n  2 (0 times): is the key right?\n"),
            std::string::npos)
      << table;
  for (size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LE(end - at, 80u) << table.substr(at, end - at);
  // Below the minimum of answers, no warnings.
  EXPECT_EQ(question_table(stats, 7).find("question 15:"), std::string::npos);
  // Everybody right: a warning once there are enough answers.
  std::vector<Attempt> easy;
  for (int i = 0; i < 5; ++i) easy.push_back(attempt("s" + std::to_string(i), scoring(15)));
  EXPECT_NE(
      question_table(question_stats(easy), 5).find("question 3: everybody of 5 answered it right"),
      std::string::npos);
}

// A bank of the build in the lab: the options of its first questions as given, four for the
// rest of the fifteen, and a text for each.
std::vector<BankQuestion> bank_of_options(std::vector<int> options) {
  options.resize(kTestLength, 4);
  std::vector<BankQuestion> bank(1);
  for (size_t q = 0; q < options.size(); ++q)
    bank.push_back({options[q], "Question " + std::to_string(q + 1) + " & more"});
  return bank;
}

TEST(QuestionStats, TheOptionsEachQuestionHas) {
  // Questions 1 to 3 of two, three and four options, 4 of an unknown count (the bank is
  // gone), 5 of two with a key past them, 6 of two whose third digit an old record holds.
  std::string key = "111131" + std::string(9, '1');
  std::vector<Attempt> a;
  for (const char* answers : {"211111111111111", "222221111111111", "232331111111111",
                              "211232111111111", "221221111111111", "113113111111111"})
    a.push_back(attempt("s" + std::to_string(a.size()), answers, 0, key));
  std::vector<QuestionStats> stats = question_stats(a, bank_of_options({2, 3, 4, 0, 2, 2}));
  struct Case {
    int question, options;
    bool known;
    double guess;
    std::array<std::int64_t, 4> chosen;
    char upper_choice;  // the best-scoring third's choice over the key
  } cases[] = {
      {1, 2, true, 50, {1, 5, 0, 0}, '2'},  {2, 3, true, 100.0 / 3, {3, 2, 1, 0}, '\0'},
      {3, 4, true, 25, {3, 2, 1, 0}, '\0'}, {4, 4, false, 25, {2, 3, 1, 0}, '\0'},
      {5, 2, true, 0, {2, 2, 2, 0}, '1'},   {6, 2, true, 50, {4, 1, 1, 0}, '\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    const QuestionStats& q = stats[static_cast<size_t>(c.question - 1)];
    EXPECT_EQ(q.options, c.options);
    EXPECT_EQ(q.options_known, c.known);
    EXPECT_EQ(q.text.empty(), !c.known);
    EXPECT_NEAR(q.random_guess_score, c.guess, 1e-12);
    EXPECT_EQ(q.chosen, c.chosen);
    EXPECT_EQ(q.upper_choice, c.upper_choice);
  }
  // Without a bank every question has four, as before.
  for (const QuestionStats& q : question_stats(a)) {
    EXPECT_EQ(q.options, 4);
    EXPECT_DOUBLE_EQ(q.random_guess_score, 25);
  }
  // The counts of the options a question has, and of one past them only where chosen.
  std::string table = question_table(stats, 5);
  for (const char* row : {"\n       1        2      6      1     *1      5\n",
                          "\n       2        3      6      3     *3      2      1\n",
                          "\n       4       4?      6      2     *2      3      1      0\n",
                          "\n       6        2      6      4     *4      1      1\n"})
    EXPECT_NE(table.find(row), std::string::npos) << row << table;
  EXPECT_NE(table.find("question 1: the best-scoring third chose 2"), std::string::npos) << table;
  ReportTable t = question_report_table(stats);
  EXPECT_EQ(t.rows[0], (std::vector<std::string>{"1", "Question 1 & more", "2", "1 (A)", "6", "1",
                                                 "1", "5", "", ""}));
  EXPECT_EQ(t.rows[3][2], "4?");
  EXPECT_EQ(t.rows[4][3], "3 (C)");
  EXPECT_EQ(t.rows[5][8], "1");  // an old answer past the options is still counted
  ReportTable f = question_figures_table(stats);
  EXPECT_EQ(f.rows[0][4], "50.00%");
  EXPECT_EQ(f.rows[1][4], "33.33%");
  EXPECT_EQ(f.rows[2][4], "25.00%");
  EXPECT_EQ(f.rows[4][4], "0.00%");
  EXPECT_EQ(question_report_notes(stats).size(), 2u);
  EXPECT_EQ(question_report_notes(question_stats(a, bank_of_options({2, 3, 4, 4, 2, 2}))).size(),
            1u);
}

TEST(QuestionStats, TheQuestionsFirstLines) {
  struct Case {
    std::string shown;
    size_t max;
    std::string text;
  } cases[] = {
      {"\n\nWhat does\nthis print?\n\n1. yes\n2. no\n", 80, "What does this print?"},
      {"\n\nTwo  blanks\n1. an option right after\n", 80, "Two blanks"},
      {"\n\nA question cut after a word\n\n1. a\n", 15, "A question cut\u2026"},
      {"\n\nZ\u00fcrich Z\u00fcrich\n\n1. a\n", 8, "Z\u00fcrich\u2026"},
      {"\n\nAverylongwordindeed\n", 5, "Avery\u2026"},
      {"old lab's text with no options", 80, "old lab's text with no options"},
  };
  for (const Case& c : cases) EXPECT_EQ(question_lines(c.shown, c.max), c.text) << c.shown;
}

TEST(QuestionTable, TheReportsTableAndChart) {
  std::vector<QuestionStats> stats = question_stats(six_students());
  ReportTable t = question_figures_table(stats);
  ASSERT_EQ(t.rows.size(), 15u);
  EXPECT_EQ(t.header[2], "Facility index");
  EXPECT_EQ(t.rows[0][2], "50.00%");
  EXPECT_EQ(t.rows[1][6], "negative covariance");
  EXPECT_EQ(t.rows[1][9], "dubious");
  EXPECT_EQ(t.rows[14][8], "-");
  EXPECT_EQ(question_report_table(stats).rows[0][6], "3");
  std::vector<QuestionChartRow> chart = question_chart(stats);
  EXPECT_EQ(chart[0].label, "Q1");
  EXPECT_DOUBLE_EQ(chart[0].facility, 50);
  EXPECT_NEAR(chart[0].efficiency, *stats[0].discriminative_efficiency, 1e-12);
  EXPECT_TRUE(chart[1].dubious);
  EXPECT_TRUE(std::isnan(chart[14].efficiency));
}

}  // namespace
}  // namespace quizgate
