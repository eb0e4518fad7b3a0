// GIFT as Moodle's importer reads it: what it takes of each multiple-choice question (text
// as shown, options, answer), and what is refused, with its line, when the test is built.
#include "gift.h"

#include <gtest/gtest.h>

#include "bank_layout.h"
#include "harness.h"
#include "source.h"
#include "source_lines.h"
#include "sources.h"
#include "text.h"

namespace quizgate {
namespace {

using harness::RowName;
using Lines = std::vector<std::string>;
using Options = std::vector<std::string>;

using harness::gift;
using Case = harness::SourceCase;

using GiftSource = ::testing::TestWithParam<Case>;

TEST_P(GiftSource, ReadsOrRefusesWithTheLine) {
  harness::expect_read(GetParam(), SourceFormat::kGift);
}

// After gift(15) a question starts on line 34.
INSTANTIATE_TEST_SUITE_P(
    Gift, GiftSource,
    ::testing::Values(
        Case{"fifteen questions", gift(15), 0, ""},
        Case{"answers on their own lines with feedback",
             "Which?\n{\n  ~one#no\n  =two#yes\n  ~three\n  ~four\n}\n\n" + gift(15), 0, ""},
        Case{"escapes", "2 \\= 2\\? {=a\\~b ~c ~d ~e}\n\n" + gift(15), 0, ""},
        Case{"a missing word", "The sky is {=blue ~green ~red ~pink} today.\n\n" + gift(15), 0, ""},
        Case{"fourteen", gift(14), 31, "14 questions"},
        Case{"true-false", gift(15) + "The sun is hot. {T}\n", 0, ""},
        Case{"true-false with feedback", gift(15) + "The sun is hot. {FALSE#no#yes}\n", 0, ""},
        Case{"short answer", gift(15) + "Two plus two? {=four =4}\n", 34, "short-answer"},
        Case{"numerical", gift(15) + "Pi? {#3.14:0.01}\n", 34, "numerical"},
        Case{"matching", gift(15) + "Match {=a -> 1 =b -> 2 =c -> 3}\n", 34, "matching"},
        Case{"essay", gift(15) + "Write. {}\n", 34, "essay"},
        Case{"an essay with general feedback only", gift(15) + "Write. {####Any length.}\n", 34,
             "essay"},
        Case{"three answers", gift(15) + "Q? {=a ~b ~c}\n", 0, ""},
        Case{"one answer", gift(15) + "Q? {=a ~}\n", 34, "one answer; a question has two to four"},
        Case{"two right answers", gift(15) + "Q? {=a =b ~c ~d}\n", 34, "2 right answers"},
        Case{"weights", gift(15) + "Q? {~%50%a ~%50%b ~c ~d}\n", 34, "weights"},
        Case{"a description", gift(15) + "Just some text.\n", 34, "(a description)"},
        Case{"0xB1 in a question", gift(15) + "Año? {=a ~b ~c ~d}\n", 0, ""},
        Case{"a zero byte", gift(15) + std::string("Q\0? {=a ~b ~c ~d}\n", 18), 34, "zero byte"},
        Case{"no right answer", gift(15) + "Q? {~a ~b ~c ~d}\n", 34, "no right answer"},
        Case{"a weight of 100% beside the = answer", gift(15) + "Q? {=a ~%100%b ~c ~d}\n", 34,
             "2 right answers"},
        // Moodle makes it a question where a student ticks several answers; with one right,
        // one answer digit scores it the same.
        Case{"a full weight and no = answer", gift(15) + "Q? {~%100%a ~%-50%b ~%-50%c ~d}\n", 0,
             ""},
        Case{"a partial weight", gift(15) + "Q?\n{\n=a\n~%50%b\n~c\n~d\n}\n", 37,
             "answer 2 has the weight %50%"},
        Case{"a weight Moodle refuses", gift(15) + "Q?\n{\n=a\n~%33%b\n~c\n~d\n}\n", 37,
             "answer 2: grade %33% is not one Moodle accepts (the nearest is 33.33333;"},
        Case{"a negative weight Moodle refuses", gift(15) + "Q? {=a ~%-45%b ~c ~d}\n", 34,
             "answer 2: grade %-45% is not one"},
        Case{"a third as Moodle writes it", gift(15) + "Q? {=a ~%-33.33333%b ~c ~d}\n", 0, ""},
        Case{"a weight Moodle cannot read", gift(15) + "Q? {=a ~%--50%b ~c ~d}\n", 34,
             "the weight %--50% is not a number"},
        // Moodle drops an answer without a text, as it drops the empty one of "~=".
        Case{"an empty answer", gift(15) + "Q?\n{=a\n~\n~c ~d}\n", 0, ""},
        Case{"an unclosed {", gift(15) + "Q?\nmore text {=a ~b ~c ~d\n", 35, "no closing }"},
        Case{"an unclosed { before the next {", gift(15) + "Q1? {=a ~b\nQ2? {=c ~d}\n", 34,
             "not closed before the next {"},
        Case{"a stray } after the answers", gift(15) + "Q? {=a ~b ~c ~d}\n}\n", 35,
             "a } after the answers"},
        Case{"a } before the {", gift(15) + "Q} {=a ~b ~c ~d}\n", 34, "a } with no { before it"},
        Case{"a } and no {", gift(15) + "Q }\n", 34, "a } with no { before it"},
        Case{"two questions without a blank line",
             gift(15) + "Q1? {=a ~b ~c ~d}\nQ2? {=a ~b ~c ~d}\n", 35,
             "another question starts here with no blank line before it"},
        Case{"two sets of answers on a line", gift(15) + "{=Shall=shall} I {=tell} you?\n", 34,
             "a second set of answers in one question (cloze syntax"},
        Case{"a title without its end", gift(15) + "::Title Q? {=a ~b ~c ~d}\n", 34,
             "without its closing ::"},
        Case{"a question right after a category",
             "$CATEGORY: week1\nQ? {=a ~b ~c ~d}\n\n" + gift(15), 2, "part of the category's name"},
        Case{"an image in the text",
             gift(15) + "[html]<p>Which bird is this?</p>\n<p><img src=\"bird.png\"></p>\n"
                        "{=a ~b ~c ~d}\n",
             35, "an image"},
        Case{"an image in an answer",
             gift(15) + "Which?\n{\n=a\n~[html]<img src=\"b.png\">\n~c\n~d\n}\n", 37,
             "answer 2: an image"},
        // Moodle's auto-format is HTML: <iostream> is a tag, and a student would see nothing.
        Case{"an answer that is a tag in the auto-format",
             gift(15) + "Which header?\n{=<iostream> ~cstdio ~string ~vector}\n", 35,
             "answer 1: <iostream> is not a tag HTML defines"},
        Case{"a text that is a tag in HTML", gift(15) + "[html]<stdio.h> {=a ~b ~c ~d}\n", 34,
             "the question text: <stdio.h> is not a tag HTML defines"},
        Case{"an answer that is an empty element of HTML",
             gift(15) + "Which header?\n{=<span></span> ~cstdio ~string ~vector}\n", 35,
             "answer 1 shows nothing: a < starts an HTML tag in this format; write &lt; for it, "
             "or mark the text [plain]"},
        // A tag HTML does not define is the author's text, not markup: refused, not dropped.
        Case{"a C++ header in an answer",
             gift(15) + "Which line comes first?\n{=\\#include <iostream> ~int main() ~return 0; "
                        "~std::cout}\n",
             35,
             "answer 1: <iostream> is not a tag HTML defines, and would not show: write &lt; for "
             "it, or mark the text [plain]"},
        Case{"a template argument in the text",
             gift(15) + "What does std::vector<int> v; declare? {=a ~b ~c ~d}\n", 34,
             "the question text: <int> is not a tag HTML defines"},
        Case{"a made-up tag in HTML, on the text's second line",
             gift(15) + "[html]<p>Which tag\nis <x>?</p> {=a ~b ~c ~d}\n", 35,
             "the question text: <x> is not a tag"},
        Case{"an end tag HTML does not define", gift(15) + "Close it with </x>. {=a ~b ~c ~d}\n",
             34, "</x> is not a tag"},
        Case{"a tag HTML does not define, in Markdown",
             gift(15) + "[markdown]Is <int> a tag? {=a ~b ~c ~d}\n", 34, "<int> is not a tag"},
        Case{"a tag HTML does not define, in an answer of an HTML question",
             gift(15) + "[html]<p>Which?</p> {=a ~b ~c ~std::map<K>}\n", 34,
             "answer 4: <K> is not a tag"},
        // A refusal names a question by its title.
        Case{"no right answer, titled", gift(15) + "::Pick:: Q? {~a ~b ~c ~d}\n", 34,
             "\"Pick\": no right answer"},
        Case{"two right answers, titled", gift(15) + "::Pick:: Q? {=a =b ~c ~d}\n", 34,
             "\"Pick\": 2 right answers"},
        Case{"one answer, titled", gift(15) + "::Pick:: Q? {=a}\n", 34,
             "\"Pick\": a short-answer question"},
        Case{"five answers, titled", gift(15) + "::Pick::\nQ?\n{\n=a\n~b\n~c\n~d\n~e\n}\n", 34,
             "\"Pick\": five options"},
        Case{"a line like an option line, titled",
             gift(15) + "::Pick:: [plain]Which?\\nA. this one {=a ~b ~c ~d}\n", 34,
             "\"Pick\": a line of the question reads like an option"},
        Case{"a kind not taken, titled", gift(15) + "::Sun:: The sun is hot? {#1}\n", 34,
             "\"Sun\": a numerical question"},
        Case{"a tag HTML does not define, titled",
             gift(15) + "::Vec:: std::vector<int>? {=a ~b ~c ~d}\n", 34,
             "\"Vec\": the question text: <int>"}),
    RowName());

// What Moodle's importer takes of a question; the test adds fourteen good ones after it.
using harness::Take;

using GiftTakes = ::testing::TestWithParam<Take>;

TEST_P(GiftTakes, TheTextOptionsAndAnswerMoodleTakes) {
  // Moodle shuffles GIFT's answers.
  harness::expect_taken(GetParam(), SourceFormat::kGift, "\n\n" + gift(14), true);
}

const Lines kAbcd = {"a", "b", "c", "d"};

INSTANTIATE_TEST_SUITE_P(
    Gift, GiftTakes,
    ::testing::Values(
        Take{"the right answer and the escapes",
             "Is 1 \\= 1? {~no ~never =yes\\#really # feedback ~maybe}",
             {"Is 1 = 1?"},
             {"no", "never", "yes#really", "maybe"},
             2},
        Take{"every escape",
             "Which is no escape? {\n  ~ \\~ # \\~ is one.\n  ~ \\= # so is \\=\n  ~ \\#\\{\\}\\:\n"
             "  = \\\\ # Right: \\ itself\n             only escapes.\n}",
             {"Which is no escape?"},
             {"~", "=", "#{}:", "\\"},
             3},
        Take{"-> in a multiple-choice answer",
             "Which reads member x through pointer p? {=p->x ~p.x ~p::x ~x->p}",
             {"Which reads member x through pointer p?"},
             {"p->x", "p.x", "p::x", "x->p"},
             0},
        Take{"-> in an HTML comment of the feedback",
             "::Fiscal::[html]<p>Who may order it?</p>{\n\t~[moodle]The judge.\n\t~[moodle]The "
             "police.\n\t=[moodle]No one.\n\t~[moodle]The mayor.\n\t####<p><a "
             "href\\=\"http\\://example.org\"><!--<var>x->y</var>-->A law</a></p>\\n<p> </p>\n}",
             {"Who may order it?"},
             {"The judge.", "The police.", "No one.", "The mayor."},
             2},
        Take{"%d is no weight",
             "Which conversion prints an int? {=%d ~%f ~%s ~%c}",
             {"Which conversion prints an int?"},
             {"%d", "%f", "%s", "%c"},
             0},
        Take{"weights of none and less", "Q? {=a ~%-50%b ~%0%c ~%-33.33333%d}", {"Q?"}, kAbcd, 0},
        Take{"no weight after =", "Q? {~a ~b ~c =%50%d}", {"Q?"}, {"a", "b", "c", "%50%d"}, 3},
        Take{"unknown escapes keep their backslash",
             "Where is C:\\temp\\dir? {=\\( x^2 \\) ~\\t ~\\\\n ~\\\\\\\\}",
             {"Where is C:\\temp\\dir?"},
             {"x²", "\\t", "\\n", "\\\\"},  // the formula, as the screen shows it
             0},
        Take{"brackets that are no format marker",
             "[C++] Which header declares std::cout? {=[iostream] ~[cstdio] ~string ~vector}",
             {"[C++] Which header declares std::cout?"},
             {"[iostream]", "[cstdio]", "string", "vector"},
             0},
        Take{"an interval",
             "[0, 1] is which interval? {=closed ~open ~half-open ~empty}",
             {"[0, 1] is which interval?"},
             {"closed", "open", "half-open", "empty"},
             0},
        Take{"markers on answers",
             "[html]<p>What's between orange and green?</p> {\n    =yellow # right; good!\n"
             "    ~<i>red</i> # [html]wrong\n    ~[plain]<b>blue</b> # wrong\n"
             "    ~[markdown]**pink** and *grey*\n}",
             {"What's between orange and green?"},
             {"yellow", "red", "<b>blue</b>", "pink and grey"},
             0},
        Take{"general feedback is taken off first",
             "What is 6 * 7? {=42 ~41 ~43 ~44 ####Because 6 * 7 = 42.}",
             {"What is 6 * 7?"},
             {"42", "41", "43", "44"},
             0},
        Take{"general feedback as Moodle exports it",
             "// question: 12  name: Sun\n::Sun::[html]<p>The sun rises in which "
             "direction?</p>{\n\t=<p>The east.</p>#<b>Awesome!</b>\n\t~<p>The west.</p>#What "
             "planet did <em>you</em> grow up on?\n\t~<p>The north.</p>\n\t~<p>The "
             "south.</p>\n\t####[html]<p>It rises in the east.</p>\n}",
             {"The sun rises in which direction?"},
             {"The east.", "The west.", "The north.", "The south."},
             0},
        Take{"a title ending in an escaped colon",
             "::Title\\:::Text? {=a ~b ~c ~d}",
             {"Text?"},
             kAbcd,
             0},
        Take{"a title with colons in the text",
             "::T::std::cout or printf? {=a ~b ~c ~d}",
             {"std::cout or printf?"},
             kAbcd,
             0},
        Take{"a missing word",
             "::Grant's Tomb::Grant is {\n      ~buried#No one is buried there.\n"
             "      =entombed#Right answer!\n      ~living#We hope not!\n      ~gone\n"
             "} in Grant's tomb.",
             {"Grant is _____ in Grant's tomb."},
             {"buried", "entombed", "living", "gone"},
             1},
        Take{"a missing word on one line",
             "Grant is {~buried =entombed ~living ~gone} in Grant's tomb.",
             {"Grant is _____ in Grant's tomb."},
             {"buried", "entombed", "living", "gone"},
             1},
        Take{"text before the first mark is a wrong answer",
             "Q? {wrong =right ~b ~c}",
             {"Q?"},
             {"wrong", "right", "b", "c"},
             1},
        Take{"Moodle's auto-format: line ends break lines, tags are HTML",
             "Line one\\nline <b>two</b> &amp; more\nline three {=a ~b ~c ~d}",
             {"Line one", "line two & more", "line three"},
             kAbcd,
             0},
        Take{"plain text keeps markup and indentation",
             "[plain]What does it print?\\n\\n    cout << \"<b>\";\n    return 0; {=<b> ~b "
             "~&lt;b&gt; ~nothing}",
             {"What does it print?", "", "    cout << \"<b>\";", "    return 0;"},
             {"<b>", "b", "&lt;b&gt;", "nothing"},
             0},
        Take{"HTML with a pre block",
             "::Q001::[html]<p>What would the test print?</p>\n<pre>\n    void test() \\{\n"
             "        run();\n    \\}\n</pre>\n{=1 ~2 ~3 ~4}",
             {"What would the test print?", "", "    void test() {", "        run();", "    }"},
             {"1", "2", "3", "4"},
             0},
        Take{"Markdown",
             "[markdown]Pick the **odd** one:\n{=1 ~2 ~4 ~6}",
             {"Pick the odd one:"},
             {"1", "2", "4", "6"},
             0},
        Take{"an answer over several lines is one line",
             "Q? {=two\\nlines ~and\n  more ~c ~d}",
             {"Q?"},
             {"two lines", "and more", "c", "d"},
             0},
        Take{"HTML's own tags stay markup, old ones and custom ones too",
             "[html]<p>Use <code>vector&lt;int&gt;</code> <tt>or</tt> <font "
             "color\\=\"red\">arrays</font> <my-note>here</my-note>?</p>{=a ~b ~c ~d}",
             {"Use vector<int> or arrays here?"},
             kAbcd,
             0},
        Take{"< before no letter is text, in the auto-format",
             "Is 1 < 2 and 3<=4? {=yes ~no ~<> ~< 2}",
             {"Is 1 < 2 and 3<=4?"},
             {"yes", "no", "<>", "< 2"},
             0},
        Take{"comments inside a question",
             "// before\nQ?\n// between\n{\n=a\n// among the answers\n~b ~c ~d}",
             {"Q?"},
             kAbcd,
             0}),
    RowName());

TEST(Gift, EveryQuestionsRefusalIsReported) {
  // An unclosed { no longer takes the rest of the file with it.
  std::string source = gift(15) +
                       "Q1? {=a ~b ~c ~d\n\n"            // line 34
                       "Q2? {=a ~b ~c ~d}\n\n"           // line 36
                       "Q3? {}\n\n"                      // line 38
                       "Q4? {=a ~b ~c ~d}\nQ5? {=a}\n";  // lines 40, 41
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  AskChoices strict;
  strict.strict = true;
  EXPECT_FALSE(read_source(source, SourceFormat::kGift, nullptr, &qs, &errors, strict));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].line, 34);
  EXPECT_NE(errors[0].message.find("no closing }"), std::string::npos) << errors[0].message;
  EXPECT_EQ(errors[1].line, 38);
  EXPECT_NE(errors[1].message.find("essay"), std::string::npos) << errors[1].message;
  EXPECT_EQ(errors[2].line, 41);
  EXPECT_NE(errors[2].message.find("blank line"), std::string::npos) << errors[2].message;
  EXPECT_EQ(qs.size(), 16u);  // Q2 was read
}

TEST(Gift, OptionsKeepTheirOrderOnlyAfterTheKeepOrderComment) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    std::string source = (keep ? std::string(kKeepOrderComment) + "\n" : "") + gift(15);
    std::vector<SourceQuestion> qs;
    std::vector<Finding> errors;
    ASSERT_TRUE(read_gift(source, &qs, &errors));
    ASSERT_EQ(qs.size(), 15u);
    for (const SourceQuestion& q : qs) EXPECT_EQ(q.shuffle, !keep);
  }
  // Only before the questions: after one, it is just a comment.
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  ASSERT_TRUE(read_gift(gift(1) + kKeepOrderComment + "\n" + gift(14), &qs, &errors));
  EXPECT_TRUE(qs.back().shuffle);
}

TEST(Gift, EachLineIsWhereItStandsInTheFile) {
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  ASSERT_TRUE(
      read_gift("// c\n\n[plain]First\\nsecond\nthird {\n=a\n~b\n~c ~d\n}\n", &qs, &errors));
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].line, 3);
  EXPECT_EQ(qs[0].end_line, 8);
  EXPECT_EQ(qs[0].text, (Lines{"First", "second", "third"}));
  EXPECT_EQ(qs[0].text_lines, (std::vector<int>{3, 3, 4}));
  EXPECT_EQ(qs[0].option_lines, (std::vector<int>{5, 6, 7, 7}));
}

TEST(Gift, NothingOfAQuestionCarriesOverToTheNext) {
  // Each question after one that had more of everything (a title, a marker, escapes,
  // weights, feedback, more answers and lines) reads as it does on its own.
  const std::string before =
      "::Title one::[html]<p>First\\: a</p>\nb {\n=w#f1\n~%100%x#f2\n~%-50%y\n~z\n~v#f5\n#### g\n}";
  const std::string cases[] = {
      "Plain? {~a =b ~c ~d}",
      "Two? {~a ~b =c ~d}",
      "[plain]Three {=a ~b ~c ~d}",
  };
  for (const std::string& q : cases) {
    SCOPED_TRACE(q);
    std::vector<SourceQuestion> alone, after;
    std::vector<Finding> errors;
    ASSERT_TRUE(read_gift(q + "\n", &alone, &errors));
    ASSERT_TRUE(read_gift(before + "\n\n" + q + "\n", &after, &errors));
    ASSERT_EQ(alone.size(), 1u);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].text, alone[0].text);
    EXPECT_EQ(after[1].options, alone[0].options);
    EXPECT_EQ(after[1].answer, alone[0].answer);
    EXPECT_EQ(after[1].right_answers, alone[0].right_answers);
    EXPECT_EQ(after[1].name, alone[0].name);
    EXPECT_EQ(after[1].text_lines.size(), alone[0].text_lines.size());
  }
}

// The phases of reading a question, each from a table.

// The lines given as read_gift gathers them into a question's text, numbered from 1.
GiftText text_of(std::string_view lines) {
  GiftText t;
  int n = 1;
  for (std::string_view l : split(lines, '\n')) {
    if (n > 1) t.push('\n', false, n);
    append_gift_line(l, n++, &t);
  }
  return t;
}

TEST(GiftPhases, TheTitleAndBracesDivideAQuestion) {
  struct Row {
    const char* block;
    GiftBlock result;
    const char* name;
    const char* text;
    const char* answers;
    int end_line;
    const char* refusal;  // part of it, with the result kRefused
  } rows[] = {
      {"::T:: Q? {=a ~b}", GiftBlock::kQuestion, "\"T\"", "Q? ", "=a ~b", 1, ""},
      {":: Two  words ::Q\n{\n=a\n~b\n}", GiftBlock::kQuestion, "\"Two words\"", "Q\n", "=a\n~b", 5,
       ""},
      {"Grant is {=x ~y} here.", GiftBlock::kQuestion, "", "Grant is _____ here.", "=x ~y", 1, ""},
      {"Q {=a ~b ####no # of #### mine}", GiftBlock::kQuestion, "", "Q ", "=a ~b ####no # of", 1,
       ""},
      {"Q \\{x\\} {=a}", GiftBlock::kQuestion, "", "Q {x} ", "=a", 1, ""},
      {"  \n ", GiftBlock::kNothing, "", "", "", 0, ""},
      {"$CATEGORY: week 1", GiftBlock::kCategory, "", "", "", 0, ""},
      {"$CATEGORY: week 1\nQ {=a}", GiftBlock::kRefused, "", "", "", 0, "category's name"},
      {"::T::Q\n{=a", GiftBlock::kRefused, "\"T\"", "", "", 0, "no closing }"},
      {"::T Q {=a}", GiftBlock::kRefused, "", "", "", 0, "without its closing ::"},
      {"Q", GiftBlock::kDescription, "", "Q", "", 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.block);
    GiftParts parts;
    Finding refusal{0, ""};
    EXPECT_EQ(split_gift_question(text_of(r.block), 1, &parts, &refusal), r.result);
    EXPECT_EQ(parts.name, r.name);
    if (r.result == GiftBlock::kRefused) {
      EXPECT_NE(refusal.message.find(r.refusal), std::string::npos) << refusal.message;
      continue;
    }
    EXPECT_EQ(parts.text.s, r.text);
    EXPECT_EQ(parts.answers.s, r.answers);
    EXPECT_EQ(parts.end_line, r.end_line);
    if (r.result == GiftBlock::kCategory) {
      EXPECT_EQ(parts.category, "week 1");
    }
  }
}

// What Moodle imports garbled is passed over, by what it is and where that shows: several
// sets of answers (cloze syntax), or two questions with no blank line between them.
TEST(GiftPhases, SeveralSetsOfAnswersArePassedOver) {
  struct Row {
    const char* block;
    const char* kind;  // nullptr: a question as any other
    int line;          // of why
  } rows[] = {
      {"After {1:MC:~a~=an~the} incredible {=journey}.", kClozeStyle, 1},
      {"{=Shall=shall} I\n{=tell} you a secret?", kClozeStyle, 2},
      {"Pick {1:MULTICHOICE_V:=a~b} now.", kClozeStyle, 1},
      {"Pick { :SA:=a} now.", kClozeStyle, 1},
      {"Q1? {=a ~b}\n  Q2? {=c ~d}", kRunTogether, 2},
      {"::A:: Q1? {=a ~b}\n// a comment\n::B:: Q2? {=c ~d}", kRunTogether, 3},
      {"::A:: Q1? {=a ~b} ::B:: Q2? {=c ~d}", kRunTogether, 1},
      // Colons that mark no cloze subquestion: a time, a lone type letter, an escape.
      {"When? {=12:30 ~1:15}", nullptr, 0},
      {"Which? {1:A: =b ~c}", nullptr, 0},
      {"Which? {1\\:MC: =b ~c}", nullptr, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.block);
    GiftParts parts;
    Finding why{0, ""};
    GiftBlock block = split_gift_question(text_of(r.block), 1, &parts, &why);
    if (r.kind == nullptr) {
      EXPECT_EQ(block, GiftBlock::kQuestion) << why.message;
      continue;
    }
    EXPECT_EQ(block, GiftBlock::kPassedOver);
    EXPECT_EQ(parts.pass_over, r.kind);
    EXPECT_EQ(why.line, r.line) << why.message;
  }
}

// A course's file with questions Moodle imports garbled builds without them, and names them.
TEST(Gift, AFileWithClozeQuestionsBuildsWithoutThem) {
  std::string source = gift(15) + "::C1:: After {1:MC:~a~=an~the} trip {=journey}.\n\n" +
                       "::R1:: Q1? {=a ~b ~c}\n::R2:: Q2? {=a ~b ~c}\n";
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  std::vector<PassedOver> passed;
  EXPECT_TRUE(read_source(source, SourceFormat::kGift, nullptr, &qs, &errors, {}, &passed));
  EXPECT_TRUE(errors.empty()) << errors[0].message;
  EXPECT_EQ(qs.size(), 15u);
  ASSERT_EQ(passed.size(), 2u);
  EXPECT_EQ(passed[0].name, "\"C1\"");
  EXPECT_EQ(passed[0].kind, kClozeStyle);
  EXPECT_EQ(passed[1].name, "\"R1\"");
  EXPECT_EQ(passed[1].kind, kRunTogether);
}

TEST(GiftPhases, TheKindIsDecidedInMoodlesOrder) {
  struct Row {
    const char* answers;
    GiftKind kind;
  } rows[] = {
      {"", GiftKind::kEssay},
      {"#3.14:0.01", GiftKind::kNumerical},
      {"=a -> 1 =b -> 2", GiftKind::kMatching},
      {"T", GiftKind::kTrueFalse},
      {"FALSE#no#yes", GiftKind::kTrueFalse},
      {"=four =4", GiftKind::kShortAnswer},
      {"\\~a =b", GiftKind::kShortAnswer},
      {"=a ~b", GiftKind::kMultipleChoice},
      {"~a ~b", GiftKind::kMultipleChoice},
      {"=p->x ~y", GiftKind::kMultipleChoice},
      {"TRUE ~x", GiftKind::kMultipleChoice},
  };
  for (const Row& r : rows) EXPECT_EQ(gift_kind(text_of(r.answers)), r.kind) << r.answers;
}

TEST(GiftPhases, AnswersStartAtTheirMarks) {
  struct Row {
    const char* answers;
    std::vector<std::string> texts;
    std::vector<bool> right;
    std::vector<int> lines;
  } rows[] = {
      {"wrong =right ~b", {"wrong", "right", "b"}, {false, true, false}, {1, 1, 1}},
      {"0 =a ~b", {"a", "b"}, {true, false}, {1, 1}},
      {"00 =a", {"00", "a"}, {false, true}, {1, 1}},
      {"=a\\~b ~c\\=d", {"a~b", "c=d"}, {true, false}, {1, 1}},
      {"~a\n  =b\n\n~c", {"a", "b", "c"}, {false, true, false}, {1, 2, 4}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answers);
    std::vector<GiftAnswer> answers = split_gift_answers(text_of(r.answers), 9);
    std::vector<std::string> texts;
    std::vector<bool> right;
    std::vector<int> lines;
    for (const GiftAnswer& a : answers) {
      texts.push_back(a.text.s);
      right.push_back(a.right);
      lines.push_back(a.line);
    }
    EXPECT_EQ(texts, r.texts);
    EXPECT_EQ(right, r.right);
    EXPECT_EQ(lines, r.lines);
  }
}

TEST(GiftPhases, WeightsAndFeedbackComeOffTheAnswers) {
  struct Row {
    const char* answers;
    std::vector<std::string> texts;  // with no refusal
    std::vector<double> percents;
    const char* refusal;  // part of it, or ""
  } rows[] = {
      {"=a#good ~%-50%b ~%0%c#x ~d", {"a", "b", "c", "d"}, {0, -50, 0, 0}, ""},
      {"=%50%a ~b", {"%50%a", "b"}, {0, 0}, ""},
      // Several answers to choose, one of them right: scored as one answer is.
      {"~%100%a ~%-50%b ~c", {"a", "b", "c"}, {100, -50, 0}, ""},
      {"~%50%a ~%50%b", {}, {}, "several right answers"},
      // Moodle puts a ~ before each =, and drops the empty answer that leaves.
      {"~=a ~b ~#only feedback", {"a", "b"}, {0, 0}, ""},
      {"~a ~%-50%b", {"a", "b"}, {0, -50}, ""},
      {"=a ~%50%b", {}, {}, "answer 2 has the weight %50%"},
      {"=a ~%100%b", {"a", "b"}, {0, 100}, ""},
      {"=a ~%--5%b", {}, {}, "the weight %--5% is not a number"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answers);
    std::vector<GiftAnswer> answers = split_gift_answers(text_of(r.answers), 1);
    Finding refusal{0, ""};
    bool ok = read_gift_weights(&answers, 1, &refusal);
    if (*r.refusal) {
      EXPECT_FALSE(ok);
      EXPECT_NE(refusal.message.find(r.refusal), std::string::npos) << refusal.message;
      continue;
    }
    ASSERT_TRUE(ok) << refusal.message;
    std::vector<std::string> texts;
    std::vector<double> percents;
    for (const GiftAnswer& a : answers) {
      texts.push_back(std::string(trim(a.text.s)));
      percents.push_back(a.percent);
    }
    EXPECT_EQ(texts, r.texts);
    EXPECT_EQ(percents, r.percents);
  }
}

TEST(GiftPhases, TextsAreShownByTheirMarkers) {
  struct Row {
    const char* text;
    const char* answers;
    Lines shown;
    Options options;
    int answer, right_answers;
    const char* refusal;
  } rows[] = {
      {"[html]<p>Q</p>",
       "=<b>a</b> ~[plain]<b> ~%100%c ~d",
       {"Q"},
       {"a", "<b>", "c", "d"},
       0,
       2,
       ""},
      {"[markdown]**Q**", "=a ~b", {"Q"}, {"a", "b"}, 0, 1, ""},
      {"Q", "~a ~b", {"Q"}, {"a", "b"}, -1, 0, ""},
      {"[html]<p> </p>", "=a", {}, {}, 0, 0, "the question text shows nothing"},
      {"[plain] ", "=a", {}, {}, 0, 0, "the question text is empty"},
      {"Q", "=a ~<span></span>", {}, {}, 0, 0, "answer 2 shows nothing"},
      {"Q <img src=\"x\">", "=a", {}, {}, 0, 0, "the question text: an image"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    std::vector<GiftAnswer> answers = split_gift_answers(text_of(r.answers), 1);
    Finding refusal{0, ""};
    ASSERT_TRUE(read_gift_weights(&answers, 1, &refusal));
    SourceQuestion q;
    bool ok = render_gift_question(text_of(r.text), answers, 1, &q, &refusal);
    if (*r.refusal) {
      EXPECT_FALSE(ok);
      EXPECT_NE(refusal.message.find(r.refusal), std::string::npos) << refusal.message;
      continue;
    }
    ASSERT_TRUE(ok) << refusal.message;
    EXPECT_EQ(q.text, r.shown);
    EXPECT_EQ(q.options, r.options);
    EXPECT_EQ(q.answer, r.answer);
    EXPECT_EQ(q.right_answers, r.right_answers);
  }
}

}  // namespace
}  // namespace quizgate
