// The question screen's rules: which digits a question takes, what a typed line does, and
// the English screens byte for byte.
#include "screens.h"

#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace quizgate {
namespace {

struct OptionsCase {
  std::string name;
  std::string text;  // as the bank shows it
  int options;
  friend void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }
};

class QuestionOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(QuestionOptions, CountByTheLastOptionsNumber) {
  EXPECT_EQ(question_options(GetParam().text), GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QuestionOptions,
    ::testing::Values(
        OptionsCase{"true-false", "\n\nLa Tierra es plana.\n\n1. Verdadero\n2. Falso\n", 2},
        OptionsCase{"three options", "\n\n¿Capital de Perú?\n\n1. Lima\n2. Quito\n3. Cusco\n", 3},
        OptionsCase{"four options", "\n\nQ?\n\n1. a\n2. b\n3. c\n4. d\n", 4},
        OptionsCase{"a last option over two lines",
                    "\n\nQ?\n\n1. a\n2. b\n3. a long one\n   that goes on\n", 3},
        OptionsCase{"an old lab's options in parentheses",
                    "\n\nQ?\n\n1) a\n\n2) b\n\n3) c\n\n4) d\n\n", 4},
        OptionsCase{"a text without options", "\n\nJust a text\n", 4},
        OptionsCase{"an empty text", "", 4}),
    harness::RowName());

// What a line typed at a question does: the options a question has give its digits; every
// other line shows the screen again, and an empty one is passed over.
TEST(LineAnswer, OnlyALineOfOneOfTheQuestionsDigits) {
  const std::string old_bank = "\r\nQuestion 3 of the old lab?\n\n1) a\n\n2) b\n\n3) c\n\n4) d\n\n";
  struct Case {
    const char* name;
    int options;
  };
  for (Case c : {Case{"true-false", 2}, Case{"three options", 3}, Case{"four options", 4},
                 Case{"an old bank", question_options(old_bank)}}) {
    SCOPED_TRACE(c.name);
    for (char key = '0'; key <= '9'; ++key) {
      bool taken = key >= '1' && key - '0' <= c.options;
      EXPECT_EQ(line_answer(std::string(1, key), c.options), taken ? key : 0) << key;
    }
    for (const char* other : {"a", "y", "#", "\t", "12", "22", "1 ", " 1", "1.", "\xd0\x94"})
      EXPECT_EQ(line_answer(other, c.options), 0) << other;
    EXPECT_EQ(line_answer("", c.options), kEmptyLine);
  }
}

TEST(Screens, TheProgramsOwnEnglishByteForByte) {
  ScreenTexts english = screen_texts("", "");
  EXPECT_EQ(question_screen(english, 12, "\n\nQ?\n"),
            "\n Question #12\n\nQ?\n\nChoose the answer:\nYour choice is answer #");
  EXPECT_EQ(
      review_screen(english, 3, "\n\nQ?\n", '2', '?'),
      " Question #3\n\nQ?\n\nYour answer is #2.\nThe correct answer is #?.\n\nPress <Enter> to "
      "continue.");
}

}  // namespace
}  // namespace quizgate
