// A source read in parts: the parts are the source's bytes, each cut between questions
// with the lines before it counted as the whole source counts them, and a part read as
// build reads it gives its refusals at their lines in the whole source.
#include "source_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
  ASSERT_TRUE(parts.open(path_, SourceFormat::kAiken, &err)) << err;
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
      std::vector<Finding> errors;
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

// GIFT and Moodle XML parts each read as a source of their own, and together give what the
// whole source gives: the same questions, at the same lines, and the same refusals.
struct WholeCase {
  std::string name;
  SourceFormat format;
  std::string source;
  bool several_parts;
  friend void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }
};

class PartsAsWhole : public testing::TestWithParam<WholeCase> {
 protected:
  void SetUp() override { path_ = testing::TempDir() + "whole_" + GetParam().name; }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

TEST_P(PartsAsWhole, ReadAsTheWholeSourceReads) {
  const WholeCase& c = GetParam();
  ASSERT_TRUE(replace_file(path_, c.source, nullptr));
  std::vector<SourceQuestion> whole;
  std::vector<Finding> whole_errors;
  read_source(c.source, c.format, nullptr, &whole, &whole_errors);
  // The count is the caller's, over the whole source.
  std::erase_if(whole_errors, [](const Finding& m) {
    return m.message.find("a test needs at least") != std::string::npos;
  });

  SourceParts parts;
  std::string err, part;
  ASSERT_TRUE(parts.open(path_, c.format, &err)) << err;
  std::vector<SourceQuestion> read;
  std::vector<Finding> errors;
  int before = 0, count = 0;
  while (parts.next(&part, &before)) {
    ++count;
    ReadPart r = read_part(part, before, c.format, {.keep_order = true});
    errors.insert(errors.end(), r.errors.begin(), r.errors.end());
    // A cut is between questions, not at the end of the source.
    if (c.several_parts) {
      EXPECT_GT(r.count, 0u) << "part " << count;
    }
    std::vector<SourceQuestion> questions;
    std::vector<Finding> ignored;
    // The questions as given, with the part's lines moved as read_part moves them.
    EXPECT_EQ(r.count, r.questions.size() + (r.errors.empty() ? 0 : r.count - r.questions.size()));
    read_source(part, c.format, nullptr, &questions, &ignored);
    for (SourceQuestion& q : questions) {
      q.line += before;
      read.push_back(std::move(q));
    }
  }
  EXPECT_EQ(count > 1, c.several_parts) << count << " parts";
  EXPECT_EQ(parts.lines(), lines_of(c.source));
  ASSERT_EQ(read.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].line, whole[i].line);
    EXPECT_EQ(read[i].text, whole[i].text);
    EXPECT_EQ(read[i].options, whole[i].options);
    EXPECT_EQ(read[i].answer, whole[i].answer);
    EXPECT_EQ(read[i].shuffle, whole[i].shuffle);
  }
  ASSERT_EQ(errors.size(), whole_errors.size());
  for (size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i].line, whole_errors[i].line);
    EXPECT_EQ(errors[i].message, whole_errors[i].message);
  }
}

std::string large_gift(const std::string& first_line, const std::string& line_end) {
  std::string s = first_line;
  for (int q = 1; q <= 20000; ++q) {
    s += "// question " + std::to_string(q) + line_end + "::Q" + std::to_string(q) +
         "::[html]<p>Which is " + std::to_string(q) + "?</p>{" + line_end +
         "\t=<p>right</p>#<p>yes</p>" + line_end + "\t~wrong one" + line_end + "\t~wrong two" +
         line_end + "\t~wrong three" + line_end + "\t####<p>Because.</p>" + line_end + "}" +
         line_end + line_end;
    if (q == 19000)
      s += "// quizgate: options in the bank's order" + line_end + "Bad? {=a ~b}" + line_end +
           line_end;
  }
  return s;
}

std::string large_xml(const std::string& prolog) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog + "<quiz>\n";
  for (int q = 1; q <= 6000; ++q) {
    s +=
        "<!-- question: " + std::to_string(q) +
        " </question>\n -->\n"
        "  <question type=\"multichoice\">\n    <name>\n      <text>Q" +
        std::to_string(q) +
        "</text>\n    </name>\n    <questiontext format=\"plain_text\">\n      <text><![CDATA[Which"
        "\n</question>\n is " +
        std::to_string(q) +
        "?]]></text>\n    </questiontext>\n"
        "    <shuffleanswers>" +
        (q % 2 ? "true" : "false") + "</shuffleanswers>\n";
    for (int k = 0; k < 4; ++k)
      s += "    <answer fraction=\"" + std::string(k == q % 4 ? "100" : "0") +
           "\" format=\"html\" note='a > b\n'>\n      <text>option " + std::to_string(k) +
           "</text>\n      <feedback format=\"html\"><text/></feedback>\n    </answer>\n";
    if (q == 5500) s += "    <answer fraction=\"0\"><text>five</text></answer>\n";
    s += "  </question>\n\n";
  }
  return s + "</quiz>\n";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PartsAsWhole,
    testing::Values(WholeCase{"gift", SourceFormat::kGift, large_gift("", "\n"), true},
                    WholeCase{"gift_kept_in_order", SourceFormat::kGift,
                              large_gift("\n// quizgate: options in the bank's order\n", "\n"),
                              true},
                    WholeCase{"gift_in_cr_lf", SourceFormat::kGift, large_gift("", "\r\n"), true},
                    WholeCase{"gift_small", SourceFormat::kGift, harness::gift(20), false},
                    WholeCase{"xml", SourceFormat::kMoodleXml, large_xml(""), true},
                    WholeCase{"xml_with_a_document_type", SourceFormat::kMoodleXml,
                              large_xml("<!DOCTYPE quiz [\n<!ENTITY x \"]>\">\n]>\n<!-- > -->\n"),
                              true},
                    WholeCase{"xml_small", SourceFormat::kMoodleXml,
                              "<?xml version=\"1.0\"?>\n<quiz>\n</quiz>\n", false},
                    // Another root is refused once, as in a file read whole.
                    WholeCase{"xml_another_root", SourceFormat::kMoodleXml,
                              [] {
                                std::string s = large_xml("");
                                s.replace(s.find("<quiz>"), 6, "<questions>");
                                s.replace(s.rfind("</quiz>"), 7, "</questions>");
                                return s;
                              }(),
                              false},
                    // No root is found in a file that is not XML: it comes whole.
                    WholeCase{"not_xml", SourceFormat::kMoodleXml, kLarge, false}),
    [](const testing::TestParamInfo<WholeCase>& info) { return info.param.name; });

TEST(Parts, ANotWellFormedXmlSourceIsReportedAsWhole) {
  // A part's libxml2 counts its own lines in its words ("line 4"): the whole file's
  // reports replace them.
  std::string source = large_xml("");
  size_t at = source.rfind("<name>");
  source.replace(at, 6, "<name><text>x</name>");
  std::string path = testing::TempDir() + "not_well_formed.xml";
  ASSERT_TRUE(replace_file(path, source, nullptr));
  std::vector<SourceQuestion> questions;
  std::vector<Finding> whole;
  read_source(source, SourceFormat::kMoodleXml, nullptr, &questions, &whole);
  ASSERT_FALSE(whole.empty());
  ASSERT_NE(whole[0].message.find("Opening and ending tag mismatch"), std::string::npos);

  SourceParts parts;
  std::string err, part;
  ASSERT_TRUE(parts.open(path, SourceFormat::kMoodleXml, &err)) << err;
  std::vector<Finding> errors;
  int before = 0;
  while (parts.next(&part, &before)) {
    ReadPart r = read_part(part, before, SourceFormat::kMoodleXml, {});
    errors.insert(errors.end(), r.errors.begin(), r.errors.end());
  }
  ASSERT_FALSE(errors.empty());
  EXPECT_TRUE(whole_source_errors(path, SourceFormat::kMoodleXml, &errors));
  ASSERT_EQ(errors.size(), whole.size());
  for (size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i].line, whole[i].line);
    EXPECT_EQ(errors[i].message, whole[i].message);
  }
  std::remove(path.c_str());
}

// A source with a line no screen could show ends in parts before it, with the refusal at
// its line: no part holds a byte of it, however long it is.
TEST(Parts, ALineNoScreenCouldShowEndsThePartsWithItsRefusal) {
  std::string path = testing::TempDir() + "parts_long_line.txt";
  struct Case {
    SourceFormat format;
    std::string head;
  };
  for (const Case& c : {Case{SourceFormat::kAiken, harness::aiken(3000)},
                        Case{SourceFormat::kGift, harness::gift(3000)}}) {
    std::string source = c.head + "A question " + std::string(8 << 20, 'x') + "\n";
    ASSERT_TRUE(replace_file(path, source, nullptr));
    SourceParts parts;
    std::string err, part;
    ASSERT_TRUE(parts.open(path, c.format, &err)) << err;
    int before = 0;
    size_t handed = 0, largest = 0;
    while (parts.next(&part, &before)) {
      handed += part.size();
      largest = std::max(largest, part.size());
    }
    ASSERT_TRUE(parts.refusal());
    EXPECT_EQ(parts.refusal()->line, lines_of(c.head) + 1);
    EXPECT_EQ(parts.refusal()->message, long_line_message(LineScan{}));
    EXPECT_LE(handed, c.head.size() + 4096 * 2);  // the parts' heads, and none of the long line
    EXPECT_LT(largest, size_t{2} << 20);
    EXPECT_FALSE(parts.next(&part, &before));
  }
  std::remove(path.c_str());
}

// Parts read side by side are taken as those read in turn are: each once, in the source's
// order, one at a time, with the same bytes, refusals and lines.
TEST(Parts, ReadOnThreadsAreTakenInTheirOrderAsReadInTurn) {
  std::string path = testing::TempDir() + "parts_threads.txt";
  // Some ten parts, one question of the middle refused.
  std::string source =
      harness::aiken(15000) + "Short?\nA. a\nANSWER: A\n\n" + harness::aiken(15000);
  ASSERT_TRUE(replace_file(path, source, nullptr));
  struct Taken {
    int parts = 0;
    std::string bank;
    std::vector<int> lines;           // of every question, in the order taken
    std::vector<std::string> errors;  // at their lines
  };
  auto read = [&](int threads) {
    SourceParts parts;
    std::string err;
    EXPECT_TRUE(parts.open(path, SourceFormat::kAiken, &err)) << err;
    Taken t;
    std::atomic<int> taking = 0;
    read_parts(
        parts, SourceFormat::kAiken, {},
        [&](ReadPart& r) {
          EXPECT_EQ(++taking, 1);  // no other part is being taken
          ++t.parts;
          t.bank += r.bank;
          for (const ReadPart::Question& q : r.questions) t.lines.push_back(q.line);
          for (const Finding& e : r.errors)
            t.errors.push_back(std::to_string(e.line) + ": " + e.message);
          --taking;
        },
        threads);
    return t;
  };
  Taken in_turn = read(1);
  ASSERT_GE(in_turn.parts, 8);
  ASSERT_EQ(in_turn.errors.size(), 1u);
  EXPECT_TRUE(std::is_sorted(in_turn.lines.begin(), in_turn.lines.end()));
  for (int threads : {2, 8}) {
    SCOPED_TRACE(threads);
    Taken side_by_side = read(threads);
    EXPECT_EQ(side_by_side.parts, in_turn.parts);
    EXPECT_EQ(side_by_side.bank, in_turn.bank);
    EXPECT_EQ(side_by_side.lines, in_turn.lines);
    EXPECT_EQ(side_by_side.errors, in_turn.errors);
  }
  std::remove(path.c_str());
}

TEST(Parts, OpenNamesAMissingSource) {
  SourceParts parts;
  std::string err;
  EXPECT_FALSE(parts.open(testing::TempDir() + "no_such_source.txt", SourceFormat::kAiken, &err));
  EXPECT_NE(err.find("No such file"), std::string::npos) << err;
}

TEST(ReadPart, RefusalsStandAtTheirLinesInTheWholeSourceAndAPartIsNotCounted) {
  // Three questions, the second with one option, read as a part after 700 lines.
  std::string part = harness::aiken(1) + "Short?\nA. a\nANSWER: A\n\n" + harness::aiken(1);
  ReadPart r = read_part(part, 700, SourceFormat::kAiken, {});
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].line, 700 + 10);  // the ANSWER: line that ends the options
  EXPECT_EQ(r.errors[0].message, "one option; a question has two to four");
  EXPECT_EQ(r.count, 3u);
  // Laid out all the same: a chosen category may leave the refused one out.
  ASSERT_EQ(r.questions.size(), 3u);
  EXPECT_EQ(r.questions[2].line, 700 + 12);

  ReadPart good = read_part(harness::aiken(2), 700, SourceFormat::kAiken, {});
  EXPECT_TRUE(good.errors.empty()) << good.errors[0].message;  // two questions: no count
  ASSERT_EQ(good.questions.size(), 2u);
  EXPECT_EQ(good.questions[1].line, 700 + 8);
  EXPECT_EQ(good.first.size(), 2u);
}

// The bank a part lays out, written out by its rule and not by the functions that lay it out:
// a question is two line ends, its text, a line end between it and its options, each option
// numbered "N. " on a line of its own, and the separator 177.
TEST(ReadPart, LaysOutTheBankAsAWholeBuildDoes) {
  ReadPart r = read_part(harness::aiken(15), 0, SourceFormat::kAiken, {});
  ASSERT_TRUE(r.errors.empty());
  std::string bank;
  for (int q = 1; q <= 15; ++q)
    bank += "\n\nQuestion " + std::to_string(q) +
            "?\n\n1. option A\n2. option B\n3. option C\n4. option D\n\xb1";
  EXPECT_EQ(r.bank, bank);
  ASSERT_EQ(r.questions.size(), 15u);
  for (int q = 1; q <= 15; ++q) EXPECT_EQ(r.questions[q - 1].answer, q % 4) << q;
  EXPECT_EQ(r.questions.back().bank_end, bank.size());
  EXPECT_EQ(r.questions.back().shown_end, r.shown.size());
}

// A true-false question keeps True before False when the others are shuffled; with spread,
// the part is laid out by the taker, its right answers dealt over the letters.
TEST(ReadPart, TrueFalseKeepsItsOrderAndSpreadDealsTheAnswers) {
  std::string gift;
  for (int q = 1; q <= 20; ++q)
    gift += "Is " + std::to_string(q) + " odd? {" + (q % 2 ? "T" : "F") + "}\n\n";
  ReadPart r = read_part(gift, 0, SourceFormat::kGift, {.shuffle = true});
  ASSERT_TRUE(r.errors.empty()) << r.errors[0].message;
  ASSERT_EQ(r.questions.size(), 20u);
  for (size_t i = 0; i < 20; ++i) {
    size_t from = i == 0 ? 0 : r.questions[i - 1].shown_end;
    std::string_view shown =
        std::string_view(r.shown).substr(from, r.questions[i].shown_end - from);
    EXPECT_TRUE(shown.ends_with("\n\n1. True\n2. False\n")) << shown;
    EXPECT_EQ(r.questions[i].answer, i % 2 ? 1 : 0);
    EXPECT_EQ(r.questions[i].options, 2);
  }

  std::string all_a;
  for (int q = 1; q <= 16; ++q) all_a += "Q" + std::to_string(q) + "? {=r ~a ~b ~c}\n\n";
  r = read_part("// quizgate: options in the bank's order\n" + all_a, 0, SourceFormat::kGift,
                {.spread = true});
  ASSERT_TRUE(r.questions.empty());
  ASSERT_EQ(r.held.size(), 16u);
  AnswerSpread dealt;
  lay_out_spread(&r, nullptr, &dealt);
  ASSERT_EQ(r.questions.size(), 16u);
  EXPECT_EQ(dealt.letters, (std::array<std::int64_t, 4>{4, 4, 4, 4}));
}

}  // namespace
}  // namespace quizgate
