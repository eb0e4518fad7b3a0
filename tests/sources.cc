/*
 * Builds well-formed Aiken and GIFT sources of n questions and checks what read_source makes of a
 * source. The Aiken builders move the right answer on with the question number, while gift always
 * marks the first option as right. The two checks read without a code page: one compares the
 * outcome or the first finding, the other the first question taken.
 */
#include "sources.h"

#include <vector>

namespace quizgate::harness {

std::string aiken(int n, const std::string& line_end) {
  std::string s;
  for (int q = 1; q <= n; ++q) {
    s += "Question " + std::to_string(q) + "?" + line_end;
    for (char l : {'A', 'B', 'C', 'D'}) s += std::string(1, l) + ". option " + l + line_end;
    s += "ANSWER: " + std::string(1, static_cast<char>('A' + q % 4)) + line_end + line_end;
  }
  return s;
}

std::string aiken_test(const std::string& tag, int n) {
  std::string s;
  for (int q = 1; q <= n; ++q) {
    int right = q % 4;
    // The key shown counts from 1 and the letter from A: question 1 has right = 1, so it shows key
    // 2 and answer B.
    s += tag + " question " + std::to_string(q) + " (key " + std::to_string(right + 1) + ")\n";
    for (char l : {'A', 'B', 'C', 'D'}) s += std::string(1, l) + ". option " + l + "\n";
    s += "ANSWER: " + std::string(1, static_cast<char>('A' + right)) + "\n\n";
  }
  return s;
}

std::string gift(int n) {
  std::string s = "// a comment\n$CATEGORY: week3\n\n";
  for (int q = 1; q <= n; ++q)
    s += "::Q" + std::to_string(q) + ":: Question " + std::to_string(q) +
         "? {=right ~wrong one ~wrong two ~wrong three}\n\n";
  return s;
}

void expect_read(const SourceCase& c, SourceFormat format) {
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  AskChoices strict;
  strict.strict = true;
  bool ok = read_source(c.source, format, nullptr, &qs, &errors, strict);
  if (c.line == 0) {
    EXPECT_TRUE(ok);
    EXPECT_TRUE(errors.empty()) << errors[0].line << ": " << errors[0].message;
    return;
  }
  EXPECT_FALSE(ok);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].line, c.line) << errors[0].message;
  EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].message;
}

void expect_taken(const Take& c, SourceFormat format, const std::string& rest, bool shuffle) {
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  EXPECT_TRUE(read_source(c.question + rest, format, nullptr, &qs, &errors));
  for (const Finding& m : errors) ADD_FAILURE() << m.line << ": " << m.message;
  // Fifteen in all, so rest must bring fourteen; stopping here also keeps qs[0] from being read in
  // an empty list.
  ASSERT_EQ(qs.size(), 15u);
  EXPECT_EQ(qs[0].text, c.text);
  EXPECT_EQ(qs[0].options, c.options);
  EXPECT_EQ(qs[0].answer, c.answer);
  EXPECT_EQ(qs[0].shuffle, shuffle);
}

}  // namespace quizgate::harness
