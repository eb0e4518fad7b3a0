// A source read in parts: the parts are the source's bytes, each cut between questions
// with the lines before it counted as the whole source counts them, and a part read as
// build reads it gives its refusals at their lines in the whole source.
#include "source_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atomic_write.h"
#include "sources.h"

namespace quizgate {
namespace {

struct PartsCase {
  std::string name;
  std::string source;
  bool whole;
  bool several_parts;  // whether it must come in more than one part
  friend void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.name; }
};

class Parts : public testing::TestWithParam<PartsCase> {
 protected:
  void SetUp() override { path_ = testing::TempDir() + "parts_" + GetParam().name + ".txt"; }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

// The lines of bytes as the readers number them: the number of the last one.
int lines_of(const std::string& bytes) {
  std::vector<SourceLine> lines = source_lines(bytes);
  return lines.empty() ? 0 : lines.back().number;
}

TEST_P(Parts, AreTheSourceCutBetweenQuestionsWithTheLinesBefore) {
  const PartsCase& c = GetParam();
  ASSERT_TRUE(replace_file(path_, c.source, nullptr));
  SourceParts parts;
  std::string err;
  ASSERT_TRUE(parts.open(path_, c.whole, &err)) << err;
  EXPECT_EQ(parts.size(), static_cast<std::int64_t>(c.source.size()));
  std::string joined, part;
  int before = 0, count = 0;
  while (parts.next(&part, &before)) {
    ++count;
    EXPECT_EQ(before, lines_of(joined)) << "part " << count;
    if (!joined.empty()) {
      // Each part after the first starts a question: the one before ended at a blank line
      // after its answer.
      EXPECT_EQ(joined.back(), '\n');
      std::vector<SourceQuestion> questions;
      std::vector<SourceMessage> errors;
      EXPECT_TRUE(read_source(part, SourceFormat::kAiken, nullptr, &questions, &errors) ||
                  questions.size() < 15)
          << "part " << count << ": " << (errors.empty() ? "" : errors[0].message);
    }
    joined += part;
  }
  EXPECT_EQ(joined, c.source);
  EXPECT_EQ(parts.lines(), lines_of(c.source));
  EXPECT_EQ(count > 1, c.several_parts) << count << " parts";
  EXPECT_FALSE(parts.next(&part, &before));
}

// Some 10,000 questions (about 700 KB): more than a part holds.
const std::string kLarge = harness::aiken(10000);

INSTANTIATE_TEST_SUITE_P(
    Sources, Parts,
    testing::Values(PartsCase{"small", harness::aiken(20), false, false},
                    PartsCase{"large_in_lf", kLarge, false, true},
                    PartsCase{"large_in_cr_lf", harness::aiken(10000, "\r\n"), false, true},
                    // With no LF there is no place to cut: one part, counted right.
                    PartsCase{"large_in_cr", harness::aiken(10000, "\r"), false, false},
                    PartsCase{"large_read_whole", kLarge, true, false},
                    PartsCase{"large_without_a_last_line_end",
                              kLarge + "One more?\nA. a\nB. b\nC. c\nD. d\nANSWER: A", false, true},
                    PartsCase{"blank_lines_of_spaces_and_tabs",
                              [] {
                                std::string s = kLarge;
                                for (size_t at = 0; (at = s.find("\n\n", at)) != std::string::npos;
                                     at += 4)
                                  s.replace(at, 2, "\n \t\n");
                                return s;
                              }(),
                              false, true},
                    PartsCase{"empty", "", false, false}),
    [](const testing::TestParamInfo<PartsCase>& info) { return info.param.name; });

TEST(Parts, OpenNamesAMissingSource) {
  SourceParts parts;
  std::string err;
  EXPECT_FALSE(parts.open(testing::TempDir() + "no_such_source.txt", false, &err));
  EXPECT_NE(err.find("No such file"), std::string::npos) << err;
}

TEST(ReadPart, RefusalsStandAtTheirLinesInTheWholeSourceAndAPartIsNotCounted) {
  // Three questions, the second with three options, read as a part after 700 lines.
  std::string part =
      harness::aiken(1) + "Short?\nA. a\nB. b\nC. c\nANSWER: A\n\n" + harness::aiken(1);
  ReadPart r = read_part(part, 700, SourceFormat::kAiken, nullptr, false, false);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].line, 700 + 12);  // the ANSWER: line that ends the options
  EXPECT_EQ(r.errors[0].message, "three options; a question needs four");
  EXPECT_EQ(r.count, 3u);
  EXPECT_TRUE(r.questions.empty());

  ReadPart good = read_part(harness::aiken(2), 700, SourceFormat::kAiken, nullptr, false, false);
  EXPECT_TRUE(good.errors.empty()) << good.errors[0].message;  // two questions: no count
  ASSERT_EQ(good.questions.size(), 2u);
  EXPECT_EQ(good.questions[1].line, 700 + 8);
  EXPECT_EQ(good.first.size(), 2u);
}

TEST(ReadPart, LaysOutTheBankAsAWholeBuildDoes) {
  std::string source = harness::aiken(15);
  std::vector<SourceQuestion> questions;
  std::vector<SourceMessage> errors;
  ASSERT_TRUE(read_source(source, SourceFormat::kAiken, nullptr, &questions, &errors));
  std::string bank, key;
  append_to_bank(questions, nullptr, &bank, &key);

  ReadPart r = read_part(source, 0, SourceFormat::kAiken, nullptr, false, false);
  ASSERT_TRUE(r.errors.empty());
  EXPECT_EQ(r.bank, bank);
  ASSERT_EQ(r.questions.size(), 15u);
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(r.questions[i].answer, questions[i].answer);
  EXPECT_EQ(r.questions.back().bank_end, bank.size());
  EXPECT_EQ(r.questions.back().shown_end, r.shown.size());
}

}  // namespace
}  // namespace quizgate
