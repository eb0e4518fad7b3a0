// Aiken as Moodle's importer reads it: what it takes of each question (text, options,
// answer), and what is refused, with its line, when the test is built.
#include "aiken.h"

#include <gtest/gtest.h>

#include <regex>

#include "bank_layout.h"
#include "harness.h"
#include "source.h"
#include "source_lines.h"
#include "sources.h"

namespace quizgate {
namespace {

using harness::RowName;
using Lines = std::vector<std::string>;

using harness::aiken;
using Case = harness::SourceCase;

using AikenSource = ::testing::TestWithParam<Case>;

TEST_P(AikenSource, ReadsOrRefusesWithTheLine) {
  harness::expect_read(GetParam(), SourceFormat::kAiken);
}

// Six lines with no blank line at the end, unlike the questions of aiken(n), which take seven
// lines each. The final newline matters, since copies are joined end to end.
const std::string kQ = "What?\nA. a\nB. b\nC. c\nD. d\nANSWER: B\n";

// Expected lines count from 1 over the whole source. aiken(14) has 14 * 7 = 98 lines, so too few
// questions are reported at 98, and a question added after aiken(15) starts at 15 * 7 + 1 = 106.
// The fifteen good questions beside a bad one keep the minimum count from being a second reason to
// refuse. Literals are split after some \x escapes because a following hex digit would join the
// escape: "\x1a" then "at". The zero-byte row passes its length, 45, since a plain C string would
// end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Aiken, AikenSource,
    ::testing::Values(
        Case{"fifteen questions", aiken(15), 0, ""},
        Case{"no blank lines between questions",
             [] {
               std::string s;
               // Only the ANSWER: line separates one question from the next here. Fifteen copies
               // just reach the minimum, and the row also shows that questions with identical text
               // are accepted.
               for (int i = 0; i < 15; ++i) s += kQ;
               return s;
             }(),
             0, ""},
        Case{"CR LF line ends", aiken(15, "\r\n"), 0, ""},
        Case{"CR-only line ends", aiken(15, "\r"), 0, ""},
        Case{"a byte-order mark", "\xef\xbb\xbf" + aiken(15), 0, ""},
        Case{"options labelled A)",
             std::regex_replace(aiken(15), std::regex("\n([A-D])\\. "), "\n$1) "), 0, ""},
        Case{"fourteen questions", aiken(14), 98, "14 questions; a test needs at least 15"},
        Case{"three options", "What?\nA. a\nB. b\nC. c\nANSWER: A\n" + aiken(15), 0, ""},
        Case{"one option", "What?\nA. a\nANSWER: A\n" + aiken(15), 3,
             "one option; a question has two to four"},
        // Passed over by build; refused with its line under --strict, as read here.
        Case{"five options", "What?\nA. a\nB. b\nC. c\nD. d\nE. e\nANSWER: A\n" + aiken(15), 1,
             "five options; build with --cut-to-four"},
        Case{"no answer line", "What?\nA. a\nB. b\nC. c\nD. d\nNext question?\n" + aiken(15), 6,
             "ANSWER:"},
        Case{"no answer line at the end", aiken(15) + "What?\nA. a\nB. b\nC. c\nD. d\n", 106,
             "no ANSWER: line"},
        Case{"an answer letter with no option",
             "What?\nA. a\nB. b\nC. c\nD. d\nANSWER: E\n" + aiken(15), 6,
             "answer E names no option"},
        Case{"an option before any question", "A. a\n" + aiken(15), 1, "before any question"},
        Case{"an answer before any question", "ANSWER: A\n" + aiken(15), 1, "before any question"},
        Case{"lower-case labels", "What?\na. a\nb. b\nc. c\nd. d\nANSWER: A\n" + aiken(15), 2,
             "labels are capital letters"},
        Case{"a lower-case answer letter", "What?\nA. a\nB. b\nC. c\nD. d\nANSWER: b\n" + aiken(15),
             6, "capital letters"},
        Case{"options out of order", "What?\nA. a\nC. c\nB. b\nD. d\nANSWER: A\n" + aiken(15), 3,
             "in order"},
        Case{"a byte 26",
             aiken(15) + "Wh\x1a"
                         "at?\nA. a\nB. b\nC. c\nD. d\nANSWER: A\n",
             106, "byte 26"},
        Case{"invalid UTF-8", "Caf\xe9?\nA. a\nB. b\nC. c\nD. d\nANSWER: A\n" + aiken(15), 1,
             "not valid UTF-8"},
        // A UTF-8 bank holds the byte 177 inside a character escaped.
        Case{"a letter holding 0xB1",
             "Что такое б?\nA. a\nB. b\nC. c\nD. d\nANSWER: A\n" + aiken(15), 0, ""},
        Case{"plus-minus",
             aiken(15) + "x\nA. \xc2\xb1"
                         "1\nB. b\nC. c\nD. d\nANSWER: A\n",
             0, ""},
        Case{"a Hungarian letter holding 0xB1",
             aiken(15) + "x\nA. t\xc5\xb1"
                         "\nB. b\nC. c\nD. d\nANSWER: A\n",
             0, ""},
        Case{"a zero byte",
             std::string("A zero \0 byte?\nA. a\nB. b\nC. c\nD. d\nANSWER: D\n", 45) + aiken(15), 1,
             "U+0000"},
        Case{"letters without 0xB1 pass",
             "Что такое а?\nA. a\nB. b\nC. c\nD. d\nANSWER: A\n" + aiken(15), 0, ""},
        // Moodle takes any line that is neither an option nor ANSWER: as a new question, so
        // these are refused here where the instructor can see why.
        Case{"an answer line in small letters",
             "What?\nA. a\nB. b\nC. c\nD. d\nAnswer: B\n" + aiken(15), 6,
             "\"ANSWER:\", in capital letters"},
        Case{"a text line among the options",
             "What?\nA. a\nB. b\nand more\nC. c\nD. d\nANSWER: B\n" + aiken(15), 4,
             "an ANSWER: line should follow the options"},
        Case{"an empty answer line", "What?\nA. a\nB. b\nC. c\nD. d\nANSWER:\n" + aiken(15), 6,
             "names no option letter"},
        Case{"an answer by number", "What?\nA. a\nB. b\nC. c\nD. d\nANSWER: 2\n" + aiken(15), 6,
             "names no option letter"},
        Case{"an empty option", "What?\nA. a\nB.\nC. c\nD. d\nANSWER: A\n" + aiken(15), 3,
             "option B is empty"},
        // With or without a blank, "E.g." is a label to Moodle: an option where A belongs.
        Case{"a text line that reads as a label",
             "What?\nE.g. this one\nA. a\nB. b\nC. c\nD. d\nANSWER: A\n" + aiken(15), 2,
             "option E where A should be"},
        Case{"an answer of a question with too few options",
             "What?\nA. a\nB. b\nC. c\nANSWER: D\n" + aiken(15), 5, "answer D names no option"}),
    RowName());

// What Moodle's importer takes of a question; the test adds fourteen good ones after it.
using harness::Take;

using AikenTakes = ::testing::TestWithParam<Take>;

// One question from the row and fourteen more make fifteen, the fewest a test may have; with
// fewer, the source would be refused before its parts could be compared. The leading newline puts
// a blank line between the row's question and the rest.
TEST_P(AikenTakes, TheTextOptionsAndAnswerMoodleTakes) {
  // Aiken's options stay in their order.
  harness::expect_taken(GetParam(), SourceFormat::kAiken, "\n" + aiken(14), false);
}

// The option texts as they should come out, with label, indentation and the blank after the label
// removed.
const Lines kAbcd = {"a", "b", "c", "d"};

// A row lists the source, the question's text line by line, the options and the answer as an index
// from 0, so "ANSWER: C" is 2. Blanks are not all treated alike. In the question text, inner blank
// lines and indentation stay, while blanks at a line's end and the blank line before the options
// go. A no-break space is dropped after a label but kept at the end of an option, hence
// "d\xc2\xa0".
INSTANTIATE_TEST_SUITE_P(
    Aiken, AikenTakes,
    ::testing::Values(
        Take{"no blank after the label",
             "A second good question\nA)Incorrect (No space)\nB)Correct (No space)\nC.c\nD.d\n"
             "ANSWER: B\n",
             {"A second good question"},
             {"Incorrect (No space)", "Correct (No space)", "c", "d"},
             1},
        Take{"indented options and answer line",
             "What?\n  A. a\n\tB. b\n    C) c\n D. d\n   ANSWER: C   \n",
             {"What?"},
             kAbcd,
             2},
        Take{"the first letter after ANSWER:, with a point",
             "What?\nA. a\nB. b\nC. c\nD. d\nANSWER: B.\n",
             {"What?"},
             kAbcd,
             1},
        Take{"the first letter after ANSWER:, with its option's text",
             "What?\nA. a\nB. b\nC. c\nD. d\nANSWER: D) d\n",
             {"What?"},
             kAbcd,
             3},
        Take{"ANSWER: with no blank",
             "What?\nA. a\nB. b\nC. c\nD. d\nANSWER:A\n",
             {"What?"},
             kAbcd,
             0},
        Take{"a no-break space after the label, as a word processor writes",
             "What?\nA.\xc2\xa0"
             "a\nB)\xc2\xa0"
             "b\nC. c\nD. d\xc2\xa0\nANSWER:\xc2\xa0"
             "C\n",
             {"What?"},
             {"a", "b", "c", "d\xc2\xa0"},
             2},
        Take{"a question's indentation and blank lines are its own",
             "  What does this print?\n\n    int x = 1;\n    cout << x;\t \n\nA. 1\nB. 0\nC. x\n"
             "D. nothing\nANSWER: A\n",
             {"  What does this print?", "", "    int x = 1;", "    cout << x;"},
             {"1", "0", "x", "nothing"},
             0},
        Take{"markup is text, shown as written",
             "Moodle's abilities include handling user input that includes <html "
             "class=\"cool\"> & images:\nA) True\nB) False\nC) <b>\nD) &amp;\nANSWER: A\n",
             {"Moodle's abilities include handling user input that includes <html "
              "class=\"cool\"> & images:"},
             {"True", "False", "<b>", "&amp;"},
             0},
        Take{"a capital letter without a point or a parenthesis starts no option",
             "A question\nA line more\nA. a\nB. b\nC. c\nD. d\nANSWER: C\n",
             {"A question", "A line more"},
             kAbcd,
             2}),
    RowName());

// Reading goes on after a refusal, so one pass reports each bad question, in the order of the
// source.
TEST(Aiken, EveryQuestionsRefusalIsReported) {
  std::string source = "First?\nA. a\nANSWER: A\n\n" + aiken(15) +
                       "Second?\nA. a\nB. b\nC. c\nD. d\nANSWER: x\n\nA. stray\n";
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  EXPECT_FALSE(read_source(source, SourceFormat::kAiken, nullptr, &qs, &errors));
  // ASSERT, not EXPECT: the lines below index errors[0] to errors[2], which would read past the
  // end of a shorter vector.
  ASSERT_EQ(errors.size(), 3u);
  // Too few options is reported at the answer line, where the question closes, not at its first
  // line.
  EXPECT_EQ(errors[0].line, 3);
  EXPECT_NE(errors[0].message.find("one option"), std::string::npos) << errors[0].message;
  EXPECT_EQ(errors[1].line, 115);
  EXPECT_NE(errors[1].message.find("capital letters"), std::string::npos) << errors[1].message;
  // The refused "ANSWER: x" still ends its question. The option after it therefore belongs to
  // none, and is not reported as an option out of order in the second question.
  EXPECT_EQ(errors[2].line, 117);
  EXPECT_NE(errors[2].message.find("before any question"), std::string::npos);
}

// What the bank's Aiken export writes must read back; a line of a question that Moodle
// would take as an option or an answer line cannot.
TEST(Aiken, LinesThatReadAsLabels) {
  // Leading blanks and tabs do not hide a label, no blank is needed after it, and letters beyond D
  // count too. A small letter with a parenthesis is also taken, as is ANSWER: with nothing after
  // it.
  for (const char* line : {"A. x", "A.x", "B)x", "  C. indented", "Z)", "ANSWER: A",
                           "ANSWER:", "a) small", "\tANSWER: B"})
    EXPECT_TRUE(looks_like_a_label(line)) << line;
  // Near misses: a lone letter needs a point or a parenthesis after it, and "answer:" in small
  // letters is not an answer line here. A no-break space is not skipped as indentation, so the
  // label behind it does not count; its literal is split because the A would otherwise be read as
  // part of the \xa0 escape.
  for (const char* line : {"e.g. small", "AB. two letters", "A", "A-", "answer: A", "1. one",
                           "\xc2\xa0"
                           "A. after a no-break space"})
    EXPECT_FALSE(looks_like_a_label(line)) << line;
}

}  // namespace
}  // namespace quizgate
