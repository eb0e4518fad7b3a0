// The statistics of a class's finished attempts, with the formulas of Moodle's quiz
// statistics report: the test's figures (counts, averages, median, spread, shape of the
// score distribution, internal consistency) and each question's (facility, spread, weights,
// discrimination), the grade distribution, and the text of each for a person. A grade is a
// number of right answers of kTestLength, each question worth one mark. The functions take
// the attempts a report chose and never read the record themselves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html_report.h"
#include "results.h"

namespace quizgate {

// The test's figures. Grades are right answers (0..kTestLength); the internal consistency
// and error ratio are percents. A figure that Moodle leaves out for too few attempts or a
// score that never varies is empty: the median needs an attempt, the standard deviation
// two, the skewness and the internal consistency (with its error ratio and standard error)
// three and a varying score, the kurtosis four.
struct TestSummary {
  std::int64_t first_count = 0;  // each student's first finished attempt
  std::int64_t all_count = 0;    // every finished attempt
  std::optional<double> first_average, highest_average, last_average, all_average;
  std::int64_t count = 0;  // the attempts the figures below are of
  std::optional<double> median, standard_deviation, skewness, kurtosis;
  std::optional<double> internal_consistency, error_ratio, standard_error;
};

// The test's figures, an attempt at a time in any order (each by its line). Memory grows
// with the students, not with their attempts: of each, the first, highest and last finished
// attempt the filter takes, as chosen_attempts chooses them; of every such attempt, its
// score's and its right answers' counts.
struct SummaryTally {
  AttemptFilter filter;
  AttemptChoice choice = AttemptChoice::kHighest;
  // What the figures need of a chosen attempt, and what choosing it needs.
  struct Kept {
    std::int64_t at = 0, finished = 0;  // its place in the record, its finish
    int score = 0;
    std::uint16_t right = 0;  // bit n-1: position n answered right
  };
  struct Picks {
    Kept first, highest, last;
    bool seen = false;  // whether the student has a chosen attempt yet
  };
  // Each student's picks at the student's place: the place another tally of the pass gave,
  // or else the one names gives.
  StudentMap<char> names;
  std::vector<Picks> picks;
  std::array<std::int64_t, kTestLength + 1> scores{};  // attempts that scored each grade
  // The attempts that answered each set of positions right, as Kept::right gives it: of
  // positions 1 to 8 (its low byte) and 9 to 15. Two counts an attempt, and the right answers
  // at each position are worked out from them at the end.
  std::array<std::int64_t, 256> right_low{};
  std::array<std::int64_t, 128> right_high{};
};
void tally(const Attempt& a, SummaryTally* t);
// The same, where takes is what t's filter says of a.
void tally(const Attempt& a, bool takes, SummaryTally* t);
// The same, a's student kept at place: the place a StudentTally of the same pass returned,
// which spares a look-up of the name. Every call to t must give places this way.
void tally(const Attempt& a, bool takes, size_t place, SummaryTally* t);
// The figures of the attempts t was given, as the vector form gives them in line order.
TestSummary test_summary(const SummaryTally& t);

// The figures of the finished attempts the filter takes: the counts and averages of each
// choice, the spread and shape of those of choice (as chosen_attempts gives them all). The
// vector's order is the record's: it, not the attempts' lines, breaks the choices' ties.
TestSummary test_summary(const std::vector<Attempt>& attempts, const AttemptFilter& filter,
                         AttemptChoice choice);

// The choice as Moodle's report names it after "for": "first attempts", "highest graded
// attempt", "last attempt" or "all attempts".
std::string_view choice_name(AttemptChoice choice);

// The summary's figures as Moodle names and shows them: counts as numbers, grades as
// percents of the full mark with two decimals, skewness and kurtosis with four, each name
// saying the choice as in "Median grade (for highest graded attempt)". Empty figures are
// left out.
std::vector<ReportFigure> summary_figures(const TestSummary& summary, AttemptChoice choice);

// The figures as lines of "name: value" for the terminal, the names aligned.
std::string summary_text(const std::vector<ReportFigure>& figures);

// How many of the attempts scored each grade 0..kTestLength.
std::array<std::int64_t, kTestLength + 1> grade_counts(const std::vector<Attempt>& attempts);

// The grade distribution as bars, one a grade from 0 to kTestLength, each labelled by the
// grade and showing its number of attempts, all on the scale of the largest.
std::vector<ReportBar> grade_distribution(const std::vector<Attempt>& attempts);

// What the bank of the statistics' build shows of its question n (at index n): how many
// options it has (0 where the bank is gone: the lab holds a later build) and its first lines,
// as question_lines gives them.
struct BankQuestion {
  int options = 0;
  std::string text;
};

// The question's own text of a bank text, as a paragraph: its lines before the blank line
// or the first option, joined by spaces, and cut after a word with an ellipsis where it is
// longer than max_characters (code points).
std::string question_lines(std::string_view shown, size_t max_characters);

// The figures of one question of the bank, from the attempts that asked it.
struct QuestionStats {
  std::int64_t question = 0;             // its number in the bank
  std::int64_t asked = 0;                // how many of the attempts asked it
  std::int64_t right = 0;                // how many answered it right
  std::array<std::int64_t, 4> chosen{};  // how often each option 1..4 was the answer
  char key = '?';                        // the right answer, '1'..'4' ('?': not an answer code)
  // Its options, 2 to 4, as its bank shows them; where the bank is gone, four (as every
  // question had before a bank told), and options_known false.
  int options = 4;
  bool options_known = false;
  std::string text;  // its first lines, empty where the bank is gone
  // Percents, as Moodle gives them. The facility index: the share of right answers. The
  // standard deviation of its mark (of 1), from two answers on. The random guess score:
  // a guess among its options (0 where the key is none of them). The intended weight: its
  // mark's share of the test's.
  double facility = 0;
  std::optional<double> standard_deviation;
  double random_guess_score = 0, intended_weight = 0;
  // Its share of the spread of the score of an attempt that asks it (the square root of
  // its mark's covariance with the score, as Moodle weighs it); empty with fewer than two
  // answers, or where that covariance is negative (negative_covariance).
  std::optional<double> effective_weight;
  bool negative_covariance = false;
  // The correlation of its mark with the rest of the test's score, and that covariance
  // as a share of the largest the two sets of marks allow; empty where either never
  // varies.
  std::optional<double> discrimination_index, discriminative_efficiency;
  // Moodle's dubious question: a discriminative efficiency below 15%.
  bool dubious = false;
  // The option the best-scoring third of the attempts chose most often where it is not the
  // key and they chose it more often than the key ('\0' when none), and how often.
  char upper_choice = '\0';
  std::int64_t upper_choice_count = 0, upper_key_count = 0;
};

// The statistics of every question the attempts asked, in bank order, each with what bank
// (indexed by question number) shows of it; a question bank lacks has four options. The
// attempts should be of one build: the numbers of two builds are not the same questions.
std::vector<QuestionStats> question_stats(const std::vector<Attempt>& attempts,
                                          const std::vector<BankQuestion>& bank = {});

// The counts the questions' statistics are worked out from, an attempt at a time in any
// order, so that a report of every attempt keeps none of them: the statistics of the
// attempts tallied are those question_stats gives of them in record order. Each question
// keeps how many attempts of each score chose each option and were right or wrong: one count
// a question an attempt, and every sum of the figures follows from them.
struct QuestionTally {
  struct Counts {
    std::int64_t question = 0;
    char key = '?';             // the right answer of the attempt of the earliest line
    std::int64_t key_line = 0;  // that line
    // Of the attempts of each score, how many chose each option, wrong and right: a place
    // a score, option and mark, kept as numbers below 2^32.
    std::array<std::uint32_t, (kTestLength + 1) * 4 * 2> by_choice{};
  };
  // A question's place in questions: of a number below kDenseQuestions, one more than it in
  // dense (0: none yet), as a bank's numbers are; of any other, in index.
  static constexpr std::int64_t kDenseQuestions = 1 << 20;
  std::vector<std::uint32_t> dense;
  std::unordered_map<std::int64_t, size_t> index;
  std::vector<Counts> questions;
  std::array<std::int64_t, kTestLength + 1> scores{};  // the attempts tallied of each grade
};
// Adds a finished attempt (a score of 0 or more; any other is passed over) to t.
void tally_questions(const Attempt& a, QuestionTally* t);
// The statistics of the attempts t was given, as question_stats gives them.
std::vector<QuestionStats> question_stats(QuestionTally&& t,
                                          const std::vector<BankQuestion>& bank = {});
// The grade distribution of the attempts t was given, as grade_distribution gives it.
std::vector<ReportBar> grade_distribution(const std::array<std::int64_t, kTestLength + 1>& counts);

// The table of the statistics, two decimals, and after it a warning for each question
// worth a look: the best-scoring students prefer a wrong option (a wrong key?), nobody or
// everybody answers it right, a negative discrimination. Warnings need
// min_answers answers. Within 80 columns for numbers of up to 6 digits, the warnings
// wrapped.
std::string question_table(const std::vector<QuestionStats>& stats, std::int64_t min_answers);

// The table's figures as the HTML report's two tables, each question's text beside: what
// was asked and answered (its options, its key and how often each option was chosen, as
// the digit the students typed with the source's letter beside), and its figures.
ReportTable question_report_table(const std::vector<QuestionStats>& stats);
ReportTable question_figures_table(const std::vector<QuestionStats>& stats);

// What the reader of those tables must know: how an answer is named, and where the bank
// of the build is gone, that four options are assumed.
std::vector<std::string> question_report_notes(const std::vector<QuestionStats>& stats);

// Each question's facility and discriminative efficiency for a chart, labelled
// "Q" and its number.
std::vector<QuestionChartRow> question_chart(const std::vector<QuestionStats>& stats);

}  // namespace quizgate
