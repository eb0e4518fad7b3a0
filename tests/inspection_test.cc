// The review of a test: the questions given twice, found exactly however small the filter
// is for the test, and the spread of the key with its finding.
#include "inspection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace quizgate {
namespace {

struct Finding {
  std::int64_t number;
  int line;
  std::string what;
  bool operator==(const Finding&) const = default;
  friend void PrintTo(const Finding& f, std::ostream* os) {
    *os << f.number << "@" << f.line << ": " << f.what;
  }
};

// Reviews texts as questions 1, 2, ... (question q from line 10 q), the filter sized for
// expected_questions, and gives the repeats found.
std::vector<Finding> repeats(const std::vector<std::string>& texts,
                             std::int64_t expected_questions) {
  TestInspection review(expected_questions);
  std::vector<Finding> found;
  auto report = [&](std::int64_t n, int line, const std::string& what) {
    found.push_back({n, line, what});
  };
  for (size_t i = 0; i < texts.size(); ++i)
    review.add(static_cast<std::int64_t>(i + 1), static_cast<int>(10 * (i + 1)), texts[i], 0,
               report);
  found.clear();  // only the repeats: none of these texts scrolls
  review.find_repeats(
      [&](const TestInspection::Visit& visit) {
        for (size_t i = 0; i < texts.size(); ++i)
          visit(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(i), texts[i]);
      },
      [&](std::int64_t offset) { return texts[static_cast<size_t>(offset)]; }, report);
  return found;
}

std::string repeat_of(std::int64_t first) {
  return "the same text and options as question " + std::to_string(first) +
         "; a test could ask it twice";
}

std::vector<std::string> distinct(int n) {
  std::vector<std::string> texts;
  for (int i = 1; i <= n; ++i) texts.push_back("\nQuestion " + std::to_string(i) + "?\n");
  return texts;
}

TEST(Repeats, EachNamesTheFirstWithItsOwnLine) {
  std::vector<std::string> texts = distinct(6);
  texts[3] = texts[0];  // question 4 repeats 1
  texts[5] = texts[0];  // and so does 6
  texts[4] = texts[1];  // question 5 repeats 2
  EXPECT_EQ(
      repeats(texts, 6),
      (std::vector<Finding>{{4, 40, repeat_of(1)}, {5, 50, repeat_of(2)}, {6, 60, repeat_of(1)}}));
}

TEST(Repeats, TextsThatDifferOnlyInAnOptionOrABlankAreNotRepeats) {
  EXPECT_EQ(repeats({"\nQ?\n\n1. a\n2. b\n3. c\n4. d", "\nQ?\n\n1. a\n2. b\n3. c\n4. e",
                     "\nQ?\n\n1. a\n2. b\n3. c\n4. d ", "\nQ? \n\n1. a\n2. b\n3. c\n4. d"},
                    4),
            std::vector<Finding>{});
}

// A filter made for a few questions and given 60,000 marks nearly every text as seen: the
// second look must still report the true repeats and nothing else.
TEST(Repeats, AreExactWhenTheFilterIsFarTooSmallForTheTest) {
  std::vector<std::string> texts = distinct(60000);
  texts[29999] = texts[17];
  texts[59999] = texts[59998];
  EXPECT_EQ(repeats(texts, 1), (std::vector<Finding>{{30000, 300000, repeat_of(18)},
                                                     {60000, 600000, repeat_of(59999)}}));
}

TEST(Repeats, NoneInAnEmptyTestOrOneOfOneQuestion) {
  EXPECT_EQ(repeats({}, 0), std::vector<Finding>{});
  EXPECT_EQ(repeats({"\nOnly?\n"}, 1), std::vector<Finding>{});
}

struct SpreadCase {
  std::string name;
  std::vector<int> answers;  // 0..3, or -1 for none
  std::string spread;
  std::string finding;         // empty for none
  std::vector<int> options{};  // of each question; none for four each
  friend void PrintTo(const SpreadCase& c, std::ostream* os) { *os << c.name; }
};

class Spread : public testing::TestWithParam<SpreadCase> {};

// A question's bank text with options 1 to n.
std::string shown(size_t i, int n) {
  std::string s = "\n\nQ" + std::to_string(i) + "?\n\n";
  for (int k = 1; k <= n; ++k) s += std::to_string(k) + ". o\n";
  return s;
}

TEST_P(Spread, OfTheKeyWithTheFindingPast40Percent) {
  const SpreadCase& c = GetParam();
  TestInspection review(static_cast<std::int64_t>(c.answers.size()));
  for (size_t i = 0; i < c.answers.size(); ++i)
    review.add(static_cast<std::int64_t>(i + 1), 0, shown(i, c.options.empty() ? 4 : c.options[i]),
               c.answers[i], [](std::int64_t, int, const std::string&) {});
  std::string finding;
  EXPECT_EQ(review.spread([&](const std::string& what) { finding += what; }), c.spread);
  EXPECT_EQ(finding, c.finding);
}

INSTANTIATE_TEST_SUITE_P(
    Key, Spread,
    testing::Values(
        SpreadCase{"even", {0, 1, 2, 3}, "A 25%, B 25%, C 25%, D 25%", ""},
        SpreadCase{"forty_percent_passes", {2, 2, 0, 1, 3}, "A 20%, B 20%, C 40%, D 20%", ""},
        SpreadCase{"sixty_percent_is_found",
                   {3, 3, 3, 0, 1},
                   "A 20%, B 20%, C 0%, D 60%",
                   "3 of the 5 right answers (60%) are D: a student who always answers D does "
                   "well; build with --spread"},
        SpreadCase{"a_question_without_a_right_answer_counts_in_the_whole",
                   {0, 0, -1, 1, 2},
                   "A 40%, B 20%, C 20%, D 0%",
                   ""},
        SpreadCase{"no_questions", {}, "A 0%, B 0%, C 0%, D 0%", ""},
        // A letter's share by chance is what a question's options give it: half of a
        // true-false test is A, and 65% passes there.
        SpreadCase{"two_options_at_65_percent_pass",
                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1},
                   "A 65%, B 35%, C 0%, D 0%",
                   "",
                   std::vector<int>(20, 2)},
        SpreadCase{"two_options_at_70_percent_are_found",
                   {0, 0, 0, 0, 0, 0, 0, 1, 1, 1},
                   "A 70%, B 30%, C 0%, D 0%",
                   "7 of the 10 right answers (70%) are A: a student who always answers A does "
                   "well; build with --spread",
                   std::vector<int>(10, 2)},
        SpreadCase{"three_options_mixed_with_four",
                   {0, 1, 2, 0, 1, 2, 3, 3, 3, 3},
                   "A 20%, B 20%, C 20%, D 40%",
                   "4 of the 10 right answers (40%) are D: a student who always answers D does "
                   "well; build with --spread",
                   {3, 3, 3, 3, 3, 3, 4, 4, 4, 4}}),
    [](const testing::TestParamInfo<SpreadCase>& info) { return info.param.name; });

// show draws a question's screens in the lab's language, and build writes a true-false
// question's options in it unless told otherwise.
TEST(InTheLabsLanguage, ShowAndTheTrueFalseWords) {
  harness::TempDir dir;
  std::string test;
  for (int q = 1; q <= 15; ++q)
    test += "::P" + std::to_string(q) + ":: Frase " + std::to_string(q) + ". {T}\n\n";
  dir.write("curso.gift", test);
  struct Case {
    const char* settings;
    const char* build_options;
    const char* shown;
    const char* review;
  };
  const Case cases[] = {
      {"language = es\n", "",
       "\n Pregunta 1\n\nFrase 1.\n\n1. Verdadero\n2. Falso\n\n"
       "Elige la respuesta:\nTu respuesta:\n",
       "Tu respuesta es la 1.\nLa respuesta correcta es la 1.\n\nPulsa <Intro> para continuar.\n"},
      {"language = ru\ncode_page = CP866\n", "", "1. \xd0\x92\xd0\xb5\xd1\x80\xd0\xbd\xd0\xbe\n",
       "\xd0\x9f\xd1\x80\xd0\xb0\xd0\xb2\xd0\xb8\xd0\xbb\xd1\x8c\xd0\xbd\xd1\x8b\xd0\xb9 "
       "\xd0\xbe\xd1\x82\xd0\xb2\xd0\xb5\xd1\x82: 1."},
      {"language = es\n", "--true-false S\xc3\xad/No ", "1. S\xc3\xad\n2. No\n", "Pulsa <Intro>"},
      {"language = es\ntrue_false = Cierto/Falso\n", "", "1. Cierto\n2. Falso\n", "Pulsa"},
      {"", "", "Question #1\n\nFrase 1.\n\n1. True\n2. False\n\nChoose the answer:",
       "Your answer is #1.\nThe correct answer is #1.\n\nPress <Enter> to continue.\n"},
  };
  std::string admin = "LC_ALL=C.UTF-8 " + harness::shell_quote(QUIZGATE_ADMIN_LANGUAGE_BIN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings + std::string(c.build_options));
    dir.write("quizgate.conf", c.settings);
    // Each case is a lab of its own: the code page an earlier build recorded goes.
    std::remove(dir.file("lab.cfg").c_str());
    int status = -1;
    std::string out = harness::run(harness::cd_into(dir) + admin + " -q build --keep-order " +
                                       c.build_options + "curso.gift 2>&1",
                                   &status);
    ASSERT_EQ(status, 0) << out;
    out = harness::run(harness::cd_into(dir) + admin + " show 1 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    out = harness::run(harness::cd_into(dir) + admin + " show --review 1 2>&1", &status);
    EXPECT_NE(out.find(c.review), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace quizgate
