// Which questions a test asks: the kinds one answer digit answers in every source format,
// as Moodle's importers read them, the rest passed over with their line and kind (refused
// under strict), a question of many options cut to four, and the right answers spread.
#include "question_kinds.h"

#include <gtest/gtest.h>

#include <set>

#include "codepage.h"
#include "harness.h"
#include "question_bank.h"
#include "source.h"
#include "sources.h"

namespace quizgate {
namespace {

using harness::RowName;

std::string xml_quiz(const std::string& questions) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n" + questions + "</quiz>\n";
}

// A question of the given type on one line, its answers after it.
std::string xml_question(const std::string& type, const std::string& text,
                         const std::string& rest = "") {
  return "<question type=\"" + type + "\"><name><text>N</text></name><questiontext format=\"" +
         "html\"><text>" + text + "</text></questiontext>" + rest + "</question>\n";
}

std::string xml_answer(const std::string& fraction, const std::string& text) {
  return "<answer fraction=\"" + fraction + "\"><text>" + text + "</text></answer>";
}

// Fifteen good questions, each on a line of its own.
std::string xml_fifteen() {
  std::string s;
  for (int q = 1; q <= 15; ++q)
    s += xml_question("multichoice", "Q" + std::to_string(q),
                      xml_answer("100", "r") + xml_answer("0", "w1") + xml_answer("0", "w2") +
                          xml_answer("0", "w3"));
  return s;
}

// The question under test first, fifteen good ones after it.
std::string source_of(SourceFormat format, const std::string& question) {
  switch (format) {
    case SourceFormat::kAiken:
      return question + "\n\n" + harness::aiken(15);
    case SourceFormat::kGift:
      return question + "\n\n" + harness::gift(15);
    case SourceFormat::kMoodleXml:
      break;
  }
  return xml_quiz(question + xml_fifteen());
}

struct Asked {
  std::string name;
  SourceFormat format;
  std::string question;
  std::vector<std::string> options;
  int answer;
};

class AskedQuestion : public ::testing::TestWithParam<Asked> {};

TEST_P(AskedQuestion, IsAskedWithTheOptionsMoodleGivesIt) {
  const Asked& c = GetParam();
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  std::vector<PassedOver> passed;
  std::int64_t cut = 0;
  EXPECT_TRUE(read_source(source_of(c.format, c.question), c.format, nullptr, &qs, &errors, {},
                          &passed, &cut));
  for (const Finding& m : errors) ADD_FAILURE() << m.line << ": " << m.message;
  for (const PassedOver& p : passed) ADD_FAILURE() << p.line << ": passed over: " << p.why;
  ASSERT_EQ(qs.size(), 16u);
  EXPECT_EQ(qs[0].options, c.options);
  EXPECT_EQ(qs[0].answer, c.answer);
}

using O = std::vector<std::string>;
const SourceFormat kA = SourceFormat::kAiken, kG = SourceFormat::kGift,
                   kX = SourceFormat::kMoodleXml;

INSTANTIATE_TEST_SUITE_P(
    Kinds, AskedQuestion,
    ::testing::Values(
        Asked{"Aiken two options", kA, "Q?\nA. yes\nB. no\nANSWER: B", O{"yes", "no"}, 1},
        Asked{"Aiken three options", kA, "Q?\nA) a\nB) b\nC) c\nANSWER: C", O{"a", "b", "c"}, 2},
        Asked{"GIFT three answers", kG, "Q? {~a =b ~c}", O{"a", "b", "c"}, 1},
        Asked{"GIFT two answers", kG, "Q? {=a ~b}", O{"a", "b"}, 0},
        // Moodle reads T and TRUE as true, anything else of the four as false; the
        // feedback after # is not shown.
        Asked{"GIFT {T}", kG, "The sun is hot. {T}", O{"True", "False"}, 0},
        Asked{"GIFT {TRUE}", kG, "The sun is hot. {TRUE}", O{"True", "False"}, 0},
        Asked{"GIFT {F#feedback}", kG, "The sun is cold. {F#no, it is hot}", O{"True", "False"}, 1},
        Asked{"GIFT {FALSE#wrong#right}", kG, "Cold? {FALSE#no#yes}", O{"True", "False"}, 1},
        // Moodle puts a ~ before every =: "~=" leaves an empty answer, which it drops.
        Asked{"GIFT ~= first", kG, "Q? {~=right ~w1 ~w2 ~w3}", O{"right", "w1", "w2", "w3"}, 0},
        Asked{"GIFT ~= later", kG, "Q? {~w1 ~= right ~w2}", O{"w1", "right", "w2"}, 1},
        // No = makes it a question of several answers in Moodle; with one answer at 100%
        // and the others at 0 or below, one answer digit scores it the same.
        Asked{"GIFT one full weight among zero and negative ones", kG,
              "Q? {~%-50%a ~%100%b ~c ~%-100%d}", O{"a", "b", "c", "d"}, 1},
        Asked{"Moodle XML three answers", kX,
              xml_question("multichoice", "Q?",
                           xml_answer("0", "a") + xml_answer("100", "b") + xml_answer("0", "c")),
              O{"a", "b", "c"}, 1},
        Asked{"Moodle XML several answers, exactly one right", kX,
              xml_question("multichoice", "Q?",
                           "<single>false</single>" + xml_answer("-50", "a") +
                               xml_answer("100", "b") + xml_answer("0", "c")),
              O{"a", "b", "c"}, 1},
        // Moodle's own export of a true-false question: the answers "true" and "false".
        Asked{
            "Moodle XML true-false, true right", kX,
            xml_question("truefalse", "Hot?", xml_answer("100", "true") + xml_answer("0", "false")),
            O{"True", "False"}, 0},
        Asked{"Moodle XML true-false, false right", kX,
              xml_question("truefalse", "Cold?",
                           xml_answer("0", "true") + xml_answer("100", "false")),
              O{"True", "False"}, 1}),
    RowName{});

TEST(AskedQuestion, TrueFalseTakesTheBanksWords) {
  AskChoices choices;
  ASSERT_TRUE(true_false_words(" Wahr / Falsch ", &choices.true_word, &choices.false_word));
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  ASSERT_TRUE(read_source(source_of(kG, "Heiß? {F}"), kG, nullptr, &qs, &errors, choices));
  EXPECT_EQ(qs[0].options, (O{"Wahr", "Falsch"}));
  EXPECT_EQ(qs[0].answer, 1);
  std::string t = "x", f = "y";
  for (const char* bad : {"Wahr", "Wahr/", "/Falsch", "a/b/c", " / "}) {
    EXPECT_FALSE(true_false_words(bad, &t, &f)) << bad;
    EXPECT_EQ(t + f, "xy") << bad;
  }
}

struct Passed {
  std::string name;
  SourceFormat format;
  std::string question;
  std::string kind;  // part of the summary's word
  std::string why;   // part of the reason
};

class PassedOverQuestion : public ::testing::TestWithParam<Passed> {};

// The question is passed over with its line and kind, and the test is built of the rest;
// under strict it is refused at its line, as before.
TEST_P(PassedOverQuestion, IsPassedOverWithItsLineOrRefusedWhenStrict) {
  const Passed& c = GetParam();
  std::string source = source_of(c.format, c.question);
  int line = c.format == kX ? 3 : 1;
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  std::vector<PassedOver> passed;
  std::int64_t cut = 0;
  EXPECT_TRUE(read_source(source, c.format, nullptr, &qs, &errors, {}, &passed, &cut));
  for (const Finding& m : errors) ADD_FAILURE() << m.line << ": " << m.message;
  EXPECT_EQ(qs.size(), 15u);
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(passed[0].line, line);
  EXPECT_NE(passed[0].kind.find(c.kind), std::string::npos) << passed[0].kind;
  EXPECT_NE(passed[0].why.find(c.why), std::string::npos) << passed[0].why;

  AskChoices strict;
  strict.strict = true;
  qs.clear();
  errors.clear();
  passed.clear();
  EXPECT_FALSE(read_source(source, c.format, nullptr, &qs, &errors, strict, &passed, &cut));
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].line, line);
  EXPECT_NE(errors[0].message.find(c.why), std::string::npos) << errors[0].message;
  EXPECT_TRUE(passed.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PassedOverQuestion,
    ::testing::Values(
        Passed{"GIFT short answer", kG, "Two plus two? {=four =4}", "short-answer", "short-answer"},
        Passed{"GIFT numerical", kG, "Pi? {#3.14:0.01}", "numerical", "numerical"},
        Passed{"GIFT matching", kG, "Match {=a -> 1 =b -> 2 =c -> 3}", "matching", "matching"},
        Passed{"GIFT essay", kG, "Write. {}", "essay", "essay"},
        Passed{"GIFT description", kG, "Read this first.", "description", "description"},
        Passed{"GIFT several right answers by weight", kG, "Q? {~%50%a ~%50%b ~c ~d}",
               "multiple-answer", "several"},
        Passed{"GIFT partial credit", kG, "Q? {=a ~%50%b ~c ~d}", "partial", "50%"},
        Passed{"GIFT two = answers", kG, "Q? {=a =b ~c ~d}", "several right", "2 right"},
        Passed{"GIFT five answers", kG, "Q? {=a ~b ~c ~d ~e}", "five or more", "--cut-to-four"},
        Passed{"GIFT an image", kG, "[html]Which? <img src=\"x.png\"> {=a ~b ~c}", "screen",
               "image"},
        Passed{"GIFT an option that shows nothing", kG, "[html]Q? {=a ~<p></p> ~c}", "blank",
               "answer 2"},
        Passed{"GIFT two sets of answers", kG, "{=Shall=shall} I {=tell} you a secret?", "cloze",
               "cloze syntax"},
        Passed{"GIFT answers in cloze syntax", kG, "After {1:MC:~a~=an~the} trip.", "cloze",
               "\"1:MC:\""},
        // Lines a source takes, which make a text the commands that read a bank refuse.
        Passed{"Aiken a text of more than 64 KiB", kA,
               "Q?\n" + std::string(30000, 'x') + "\n" + std::string(30000, 'y') + "\n" +
                   std::string(30000, 'z') + "\nA. a\nB. b\nANSWER: A",
               "64 KiB", "90019 bytes in the bank"},
        Passed{"Moodle XML a text of more than 64 KiB", kX,
               xml_question("multichoice", std::string(70000, 'x'),
                            xml_answer("100", "a") + xml_answer("0", "b")),
               "64 KiB", "more than the 65536"},
        Passed{"Aiken six options", kA, "Q?\nA. a\nB. b\nC. c\nD. d\nE. e\nF. f\nANSWER: F",
               "five or more", "six options"},
        Passed{"Moodle XML short answer", kX,
               xml_question("shortanswer", "2+2?", xml_answer("100", "4")), "short-answer",
               "a short-answer question"},
        Passed{"Moodle XML matching", kX, xml_question("match", "Match"), "match", "match"},
        Passed{"Moodle XML essay", kX, xml_question("essay", "Write"), "essay", "essay"},
        Passed{"Moodle XML description", kX, xml_question("description", "Read"), "description",
               "description"},
        Passed{"Moodle XML cloze", kX, xml_question("multianswer", "{1:SA:=x}"), "cloze",
               "a cloze question"},
        Passed{"Moodle XML several right answers", kX,
               xml_question("multichoice", "Q?",
                            "<single>false</single>" + xml_answer("50", "a") +
                                xml_answer("50", "b") + xml_answer("0", "c")),
               "multiple-answer", "several right answers"},
        Passed{"Moodle XML an image in the text", kX,
               xml_question("multichoice", "<![CDATA[<img src=\"@@PLUGINFILE@@/a.png\">?]]>",
                            xml_answer("100", "a") + xml_answer("0", "b")),
               "screen", "image"}),
    RowName{});

// The limit is the bank's bytes: in a code page, a letter that takes two bytes of UTF-8 takes
// one. A text of the most a bank takes is asked.
TEST(PassedOverQuestion, ALongTextIsMeasuredInTheBanksBytes) {
  CodePage cp;
  ASSERT_TRUE(make_code_page("CP1252", "UTF-8", &cp, nullptr));
  struct Row {
    std::string text;
    const CodePage* page;
    bool asked;
  } rows[] = {
      {std::string(kMaxTextBytes - 14, 'x'), nullptr, true},  // 14: the layout's own bytes
      {std::string(kMaxTextBytes - 13, 'x'), nullptr, false},
      {std::string(kMaxTextBytes - 13, 'x'), &cp, false},
  };
  std::string e_acute = "\xc3\xa9";
  std::string letters;
  for (int i = 0; i < 40000; ++i) letters += i % 10000 == 9999 ? "\n" : e_acute;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text.size());
    std::string question = r.text + "\nA. a\nB. b\nANSWER: A";
    std::vector<SourceQuestion> qs;
    std::vector<Finding> errors;
    std::vector<PassedOver> passed;
    EXPECT_TRUE(read_source(source_of(kA, question), kA, r.page, &qs, &errors, {}, &passed));
    EXPECT_EQ(qs.size(), r.asked ? 16u : 15u);
    EXPECT_EQ(passed.size(), r.asked ? 0u : 1u);
  }
  const CodePage* pages[] = {nullptr, &cp};
  for (const CodePage* page : pages) {
    std::vector<SourceQuestion> qs;
    std::vector<Finding> errors;
    std::vector<PassedOver> passed;
    std::string question = "Q?\n" + letters + "\nA. a\nB. b\nANSWER: A";
    EXPECT_TRUE(read_source(source_of(kA, question), kA, page, &qs, &errors, {}, &passed));
    EXPECT_EQ(passed.size(), page ? 0u : 1u);
  }
}

// What Moodle refuses too is still refused, with its line, whatever else is passed over.
TEST(PassedOverQuestion, AFilesOwnFaultsAreStillRefused) {
  struct Fault {
    SourceFormat format;
    std::string source;
    int line;
    std::string message;
  } faults[] = {
      {kG, "Short? {=four\n\n" + harness::gift(15), 1, "no closing }"},
      {kG, "Short? {=a ~b}}\n\n" + harness::gift(15), 1, "}"},
      {kX, xml_quiz("<question type=\"essay\">\n" + xml_fifteen()), 0, "not well-formed"},
      {kG, "Q? {~a ~b ~c}\n\n" + harness::gift(15), 1, "no right answer"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.source.substr(0, 40));
    std::vector<SourceQuestion> qs;
    std::vector<Finding> errors;
    std::vector<PassedOver> passed;
    EXPECT_FALSE(read_source(f.source, f.format, nullptr, &qs, &errors, {}, &passed));
    ASSERT_FALSE(errors.empty());
    if (f.line > 0) {
      EXPECT_EQ(errors[0].line, f.line);
    }
    EXPECT_NE(errors[0].message.find(f.message), std::string::npos) << errors[0].message;
  }
}

// Fewer than fifteen to ask: refused, with how many could be asked and what was passed over.
TEST(PassedOverQuestion, FewerThanATestToAskIsRefusedWithTheCounts) {
  std::string source = "Two plus two? {=four}\n\nWrite. {}\n\n" + harness::gift(14);
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  std::vector<PassedOver> passed;
  EXPECT_FALSE(read_source(source, kG, nullptr, &qs, &errors, {}, &passed));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].message.find("14 questions can be asked; a test needs at least 15"),
            std::string::npos)
      << errors[0].message;
  EXPECT_NE(errors[0].message.find("2 questions passed over: 1 essay, 1 short-answer"),
            std::string::npos)
      << errors[0].message;
}

TEST(CutToFour, KeepsTheRightOptionAndThreeOthersTheQuestionChooses) {
  SourceQuestion q;
  q.text = {"Which?"};
  q.options = {"a", "b", "c", "d", "e", "f", "g"};
  q.option_lines = {2, 3, 4, 5, 6, 7, 8};
  q.answer = 5;
  SourceQuestion again = q;
  cut_to_four(&q);
  ASSERT_EQ(q.options.size(), 4u);
  EXPECT_EQ(q.options[static_cast<size_t>(q.answer)], "f");
  EXPECT_TRUE(std::is_sorted(q.options.begin(), q.options.end()));  // in the source's order
  EXPECT_EQ(q.option_lines[static_cast<size_t>(q.answer)], 7);
  cut_to_four(&again);
  EXPECT_EQ(again.options, q.options);
  // Another question keeps other options: the choice goes by the question.
  std::set<std::vector<std::string>> cuts;
  for (int n = 0; n < 20; ++n) {
    SourceQuestion other = again;
    other.text = {"Which " + std::to_string(n) + "?"};
    other.options = {"a", "b", "c", "d", "e", "f", "g"};
    other.answer = 5;
    cut_to_four(&other);
    cuts.insert(other.options);
  }
  EXPECT_GT(cuts.size(), 3u);
}

TEST(CutToFour, IsAskedOnlyWhenChosenAndCounted) {
  std::string source = source_of(kG, "Q? {~a ~b ~c ~d =e ~f}");
  AskChoices choices;
  choices.cut_to_four = true;
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  std::vector<PassedOver> passed;
  std::int64_t cut = 0;
  ASSERT_TRUE(read_source(source, kG, nullptr, &qs, &errors, choices, &passed, &cut));
  EXPECT_EQ(qs.size(), 16u);
  EXPECT_EQ(cut, 1);
  EXPECT_TRUE(passed.empty());
  ASSERT_EQ(qs[0].options.size(), 4u);
  EXPECT_EQ(qs[0].options[static_cast<size_t>(qs[0].answer)], "e");
}

// However the right answers stand in the source, the deal leaves no letter more than one
// question above its share, and deals the same questions the same way.
TEST(SpreadAnswer, EachLetterGetsItsShare) {
  auto deal = [](std::vector<size_t> option_counts) {
    AnswerSpread spread;
    std::vector<int> answers;
    for (size_t i = 0; i < option_counts.size(); ++i) {
      SourceQuestion q;
      q.text = {"Q" + std::to_string(i)};
      for (size_t k = 0; k < option_counts[i]; ++k) q.options.push_back("o" + std::to_string(k));
      q.answer = 0;  // every source answer on A
      spread_answer(&q, &spread);
      EXPECT_EQ(q.options[static_cast<size_t>(q.answer)], "o0");
      answers.push_back(q.answer);
    }
    for (size_t k = 0; k < 4; ++k)
      EXPECT_LE(spread.letters[k] * 60, spread.expected[k] + 60) << "letter " << k;
    return answers;
  };
  std::vector<size_t> fours(16, 4), mixed;
  for (size_t i = 0; i < 30; ++i) mixed.push_back(2 + i % 3);
  std::vector<int> a = deal(fours);
  for (int letter = 0; letter < 4; ++letter) EXPECT_EQ(std::count(a.begin(), a.end(), letter), 4);
  EXPECT_EQ(deal(mixed), deal(mixed));
}

}  // namespace
}  // namespace quizgate
