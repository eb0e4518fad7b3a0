// Moodle XML: the questions read from files as Moodle writes them, the refusals with their
// line, whole and in parts.
#include "moodle_xml.h"

#include <gtest/gtest.h>

#include "bank_layout.h"
#include "source.h"
#include "source_lines.h"

namespace quizgate {
namespace {

using Lines = std::vector<std::string>;
using Options = std::vector<std::string>;

// A file of the given questions; they start on line 3.
std::string quiz(const std::string& questions) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n" + questions + "</quiz>\n";
}

// A multiple-choice question as Moodle exports it: its text on its line 6, the extra lines
// from its line 11, then <answernumbering> and one line per answer.
std::string multichoice(const std::string& name, const std::string& text,
                        const std::vector<std::string>& answers, const std::string& extra = "",
                        const std::string& format = "html") {
  std::string s = "  <question type=\"multichoice\">\n    <name>\n      <text>" + name +
                  "</text>\n    </name>\n    <questiontext format=\"" + format +
                  "\">\n      <text>" + text +
                  "</text>\n    </questiontext>\n    <defaultgrade>1.0000000</defaultgrade>\n"
                  "    <penalty>0.3333333</penalty>\n    <hidden>0</hidden>\n" +
                  extra + "    <answernumbering>abc</answernumbering>\n";
  // An answer whose text holds a line break takes more than one line and moves those after it, so
  // the sum of lines holds only for one-line answers.
  for (const std::string& a : answers) s += "    " + a + "\n";
  return s + "  </question>\n";
}

// An empty format leaves the attribute out, which is not the same as format="html": such an answer
// takes the format of the question text. Each answer also carries a second, empty <text> inside
// <feedback>, so the options expected below hold only if the reader tells that one from the
// answer's own.
std::string answer(const std::string& fraction, const std::string& text,
                   const std::string& format = "") {
  return "<answer fraction=\"" + fraction + "\"" +
         (format.empty() ? "" : " format=\"" + format + "\"") + "><text>" + text +
         "</text><feedback format=\"html\"><text></text></feedback></answer>";
}

// The right answer is the second, so a case that takes the whole list expects index 1, and one
// that takes single entries uses kAbcd[1] for a right answer and the others for wrong ones. It has
// to stay above the tables: objects of one source file are initialized in the order they are
// defined, and kReads and kRefusals copy from it while they are built.
const std::vector<std::string> kAbcd = {answer("0", "a"), answer("100", "b"), answer("0", "c"),
                                        answer("0", "d")};

// One file that reads without an error and gives exactly one question, whatever else it holds,
// with the parts of that question as they should come out.
struct Read {
  const char* name;
  std::string file;
  // One entry per line shown, with blank lines inside the text as empty strings.
  Lines text;
  Options options;
  // The index of the right answer in options, counted from 0.
  int answer;
  // False also where the file has no <shuffleanswers>.
  bool shuffle;
};

// Escapes are undone once by XML and, in an HTML text, once more by HTML: "&amp;lt;" in the file
// is "&lt;" after the first and "<" after the second, while in plain text "&lt;b&gt;" becomes
// "<b>" and is shown as it is. Where a text is pretty-printed around a CDATA section, the blanks
// outside it go with the trimming of the ends; "  x < y" on a later line keeps its own. An option
// is a single line, so "  two\n  lines  " gives "two lines". An answer without a fraction counts
// as a wrong one.
const Read kReads[] = {
    {"HTML in CDATA, answers in HTML",
     quiz(multichoice("Pointer size",
                      "<![CDATA[<p dir=\"ltr\">What is <code>sizeof(int*)</code><br>on "
                      "x86-64?</p>]]>",
                      {answer("0", "<![CDATA[<p>4</p>]]>", "html"),
                       answer("100.0000000", "<![CDATA[<p><b>8</b></p>]]>", "html"),
                       answer("0", "2", "html"), answer("0", "16", "html")},
                      "    <single>true</single>\n    <shuffleanswers>true</shuffleanswers>\n")),
     {"What is sizeof(int*)", "on x86-64?"},
     {"4", "8", "2", "16"},
     1,
     true},
    {"HTML escaped with entities, negative fractions",
     quiz(multichoice("Entities", "&lt;p&gt;Is 1 &amp;lt; 2?&lt;/p&gt;",
                      {answer("-33.33333", "no"), answer("-100", "never"), answer("100", "yes"),
                       answer("0", "&lt;i&gt;maybe&lt;/i&gt;")},
                      "    <shuffleanswers>0</shuffleanswers>\n")),
     {"Is 1 < 2?"},
     {"no", "never", "yes", "maybe"},
     2,
     false},
    // Moodle trims a whole text, and only at its ends.
    {"plain text keeps markup and the indentation of its later lines; answers take the "
     "question's format",
     quiz(multichoice("Plain",
                      "\n  Which prints &lt;b&gt;?\n\n    cout &lt;&lt; \"&lt;b&gt;\";\n  ",
                      {answer("100", "&lt;b&gt;"), answer("0", "b"), answer("0", "nothing"),
                       answer("0", "  two\n  lines  ")},
                      "    <shuffleanswers>1</shuffleanswers>\n", "plain_text")),
     {"Which prints <b>?", "", "    cout << \"<b>\";"},
     {"<b>", "b", "nothing", "two lines"},
     0,
     true},
    {"no format is HTML, as is a format Moodle does not know",
     quiz(
         "  <question type=\"multichoice\"><name><text>N</text></name>\n"
         "    <questiontext><text>a&lt;br&gt;b</text></questiontext>\n"
         "    <answer fraction=\"100\" format=\"rich\"><text>&lt;p&gt;x&lt;/p&gt;</text></answer>\n"
         "    <answer><text>y</text></answer>\n"
         "    <answer fraction=\"0\"><text>z</text></answer>\n"
         "    <answer fraction=\"0\"><text>w</text></answer>\n  </question>\n"),
     {"a", "b"},
     {"x", "y", "z", "w"},
     0,
     false},
    {"Moodle's auto-format",
     quiz(multichoice("Auto", "Which is\nthe <![CDATA[<b>right</b>]]>\none?", kAbcd, "",
                      "moodle_auto_format")),
     {"Which is", "the right one?"},
     {"a", "b", "c", "d"},
     1,
     false},
    {"a pretty-printed text in CDATA, in Markdown",
     quiz(multichoice("Pretty",
                      "\n                <![CDATA[Pick the **odd** one:\n\n    int x;]]>\n      ",
                      kAbcd, "", "markdown")),
     {"Pick the odd one:", "", "int x;"},
     {"a", "b", "c", "d"},
     1,
     false},
    {"a pretty-printed text in CDATA, as plain text",
     quiz(multichoice("Pretty", "\n                <![CDATA[Which one?\n  x < y]]>\n      ",
                      {answer("0", "\n        a\n      "), kAbcd[1], kAbcd[2], kAbcd[3]}, "",
                      "plain_text")),
     {"Which one?", "  x < y"},
     {"a", "b", "c", "d"},
     1,
     false},
    {"a pretty-printed text in CDATA, in Moodle's auto-format",
     quiz(multichoice("Pretty", "\n                <![CDATA[Which\none?]]>\n      ", kAbcd, "",
                      "moodle_auto_format")),
     {"Which", "one?"},
     {"a", "b", "c", "d"},
     1,
     false},
    {"Markdown",
     quiz(multichoice("Md", "Pick the **odd** one:\n\n- 1\n- 3", kAbcd, "", "markdown")),
     {"Pick the odd one:", "", "- 1", "- 3"},
     {"a", "b", "c", "d"},
     1,
     false},
    {"categories passed over, the first of two values taken",
     quiz("  <question type=\"category\"><category><text>$course$/top/A</text></category>"
          "</question>\n"
          "  <question type=\"category\"><category><text>$course$/top/A/B</text></category>"
          "<info format=\"html\"><text>About B</text></info></question>\n" +
          multichoice("Dup", "Q", kAbcd,
                      "    <shuffleanswers>true</shuffleanswers>\n"
                      "    <shuffleanswers>false</shuffleanswers>\n")),
     {"Q"},
     {"a", "b", "c", "d"},
     1,
     true},
    {"another encoding, declared",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<quiz>\n" +
         multichoice("Latin", "Caf\xe9?", kAbcd) + "</quiz>\n",
     {"Café?"},
     {"a", "b", "c", "d"},
     1,
     false},
    {"a byte-order mark",
     "\xef\xbb\xbf" + quiz(multichoice("BOM", "Q?", kAbcd)),
     {"Q?"},
     {"a", "b", "c", "d"},
     1,
     false},
};

// Goes through read_moodle_xml alone, so what is compared is what the reader gives before the
// validation that read_source adds.
TEST(MoodleXml, ReadsMultipleChoiceQuestions) {
  for (const Read& c : kReads) {
    SCOPED_TRACE(c.name);
    std::vector<SourceQuestion> qs;
    std::vector<Finding> errors;
    EXPECT_TRUE(read_moodle_xml(c.file, &qs, &errors));
    // Each error becomes a failure of its own, so a case that is refused by mistake shows the
    // reader's reason and line and not only a false result.
    for (const Finding& m : errors) ADD_FAILURE() << m.line << ": " << m.message;
    // An ASSERT, since qs[0] is read next and must exist; it leaves the test, so the rows after a
    // failing one are not run.
    ASSERT_EQ(qs.size(), 1u);
    EXPECT_EQ(qs[0].text, c.text);
    EXPECT_EQ(qs[0].options, c.options);
    EXPECT_EQ(qs[0].answer, c.answer);
    EXPECT_EQ(qs[0].shuffle, c.shuffle);
  }
}

TEST(MoodleXml, KnowsTheLinesOfAQuestion) {
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  ASSERT_TRUE(
      read_moodle_xml(quiz(multichoice("L", "one\n\ntwo", kAbcd, "", "plain_text")), &qs, &errors));
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].line, 3);
  // The blank line in the middle has a number too: text_lines runs parallel to text, so an index
  // into one is valid in the other.
  EXPECT_EQ(qs[0].text_lines, (std::vector<int>{8, 9, 10}));
  EXPECT_EQ(qs[0].option_lines, (std::vector<int>{16, 17, 18, 19}));
}

// One file that is refused, with the place and the wording of the first error. Later errors are
// not compared.
struct Refusal {
  const char* name;
  std::string file;
  // Counted from 1 in the whole file, not in the question.
  int line;
  const char* message;  // part of the first error
};

// The line is that of the smallest part at fault. What concerns the question as a whole (its type,
// a missing text, several right answers) has the line of <question>, 3 in most rows; a flag has
// its own line, 13; answer n has 13 + n, or one more after an extra line. A fault inside a text
// has the line where it is: the image on the second line of its text gives 9, not 8. The entity
// row has one more line before <quiz>, so its text is on 9. A grade Moodle does not accept is
// reported even in a question of a kind passed over.
const Refusal kRefusals[] = {
    {"true-false",
     quiz("  <question type=\"truefalse\">\n    <name><text>Sky</text></name>\n"
          "    <answer fraction=\"100\"><text>true</text></answer>\n  </question>\n"),
     3, "\"Sky\": a true-false question with 1 answers; Moodle reads two, true and false"},
    {"short answer",
     quiz("\n  <question type=\"shortanswer\"><name><text>SA</text></name></question>\n"), 4,
     "\"SA\": a short-answer question"},
    {"essay", quiz("  <question type=\"essay\"><name><text>E</text></name></question>\n"), 3,
     "\"E\": an essay question"},
    {"matching", quiz("  <question type=\"matching\"><name><text>M</text></name></question>\n"), 3,
     "\"M\": a matching question"},
    {"numerical", quiz("  <question type=\"numerical\"><name><text>N</text></name></question>\n"),
     3, "a numerical question"},
    {"cloze", quiz("  <question type=\"cloze\"><name><text>C</text></name></question>\n"), 3,
     "a cloze question"},
    {"description",
     quiz("  <question type=\"description\"><name><text>D</text></name></question>\n"), 3,
     "a description question"},
    {"no type", quiz("  <question><name><text>T</text></name></question>\n"), 3,
     "\"T\": a question without a type"},
    {"no name", quiz("  <question type=\"essay\"/>\n"), 3,
     "a question without a name: an essay question"},
    {"several answers are right",
     quiz(multichoice("Even", "Which are even?",
                      {answer("50", "a"), answer("50", "b"), kAbcd[2], kAbcd[3]},
                      "    <single>false</single>\n")),
     3, "\"Even\": a question of several right answers"},
    {"single 0, several answers right",
     quiz(multichoice("S", "Q", {answer("50", "a"), answer("50", "b"), kAbcd[2], kAbcd[3]},
                      "    <single>0</single>\n")),
     3, "several right answers"},
    {"single unclear", quiz(multichoice("S", "Q", kAbcd, "    <single>yes</single>\n")), 13,
     "<single> is \"yes\", which Moodle takes as true"},
    {"shuffle unclear",
     quiz(multichoice("S", "Q", kAbcd, "    <shuffleanswers>False</shuffleanswers>\n")), 13,
     "<shuffleanswers> is \"False\""},
    {"no right answer",
     quiz(multichoice("None", "Q", {kAbcd[0], answer("90", "b"), kAbcd[2], kAbcd[3]})), 15,
     "answer 2 has fraction 90; only one answer counts"},
    {"a fraction below -100",
     quiz(multichoice("Low", "Q", {answer("-150", "a"), kAbcd[1], kAbcd[2], kAbcd[3]})), 14,
     "answer 1: grade -150 is not one Moodle accepts (the nearest is -100;"},
    // As Moodle's own test file of grades it refuses has them: a refusal, not partial credit.
    {"a grade Moodle does not accept",
     quiz(multichoice("Q7", "Q", {answer("100", "a"), answer("33", "b"), kAbcd[2], kAbcd[3]})), 15,
     "\"Q7\": answer 2: grade 33 is not one Moodle accepts (the nearest is 33.33333;"},
    {"a right answer's grade Moodle does not accept",
     quiz(multichoice("R", "Q", {kAbcd[0], answer("99.9", "b"), kAbcd[2], kAbcd[3]})), 15,
     "answer 2: grade 99.9 is not one Moodle accepts (the nearest is 100;"},
    {"a grade Moodle does not accept in a question passed over",
     quiz("  <question type=\"shortanswer\"><name><text>SA</text></name>\n"
          "    <answer fraction=\"45\"><text>x</text></answer></question>\n"),
     4, "\"SA\": answer 1: grade 45 is not one Moodle accepts (the nearest is 50;"},
    {"a fraction not a number",
     quiz(multichoice("NaN", "Q", {kAbcd[0], kAbcd[1], answer("full", "c"), kAbcd[3]})), 16,
     "answer 3 has fraction \"full\", not a number"},
    {"an image in the question text",
     quiz(multichoice("Bird",
                      "<![CDATA[<p>Which bird?</p>\n<p><img src=\"@@PLUGINFILE@@/b.png\">"
                      "</p>]]>",
                      kAbcd)),
     9, "\"Bird\": the question text: an image (\"b.png\"), which a text screen cannot show"},
    {"an image in an answer",
     quiz(multichoice(
         "Pic", "Q",
         {kAbcd[0], kAbcd[1], kAbcd[2], answer("0", "<![CDATA[<img src=\"d.png\">]]>")})),
     17, "\"Pic\": answer 4: an image (\"d.png\")"},
    {"an image as Moodle 1.9 kept it",
     quiz(
         multichoice("Old", "Q", kAbcd,
                     "    <image>moodle.png</image>\n    <image_base64>iVBORw0K</image_base64>\n")),
     13, "\"Old\": an image (\"moodle.png\")"},
    {"the wiki format", quiz(multichoice("W", "Q", kAbcd, "", "wiki_like")), 8,
     "the question text: the wiki_like format, which Moodle no longer shows"},
    {"an empty question text", quiz(multichoice("Empty", "<![CDATA[<p> </p>]]>", kAbcd)), 8,
     "\"Empty\": the question has no text to show"},
    {"no question text",
     quiz("  <question type=\"multichoice\"><name><text>NoText</text></name>\n" + kAbcd[0] +
          kAbcd[1] + kAbcd[2] + kAbcd[3] + "</question>\n"),
     3, "the question has no text to show"},
    {"an answer that shows nothing",
     quiz(multichoice("Blank", "Q",
                      {kAbcd[0], kAbcd[1], answer("0", "<![CDATA[<p></p>]]>"), kAbcd[3]})),
     16, "\"Blank\": answer 3 shows nothing"},
    // A tag HTML does not define is the author's text, not markup: refused, not dropped.
    {"a template argument in an HTML text",
     quiz(multichoice("Vec", "<![CDATA[<p>What does std::vector<int> v; declare?</p>]]>", kAbcd)),
     8,
     "\"Vec\": the question text: <int> is not a tag HTML defines, and would not show: write "
     "&lt; for it, or give the text format=\"plain_text\""},
    {"a C++ header in an answer, written with entities",
     quiz(multichoice("Header", "Which comes first?",
                      {answer("100", "#include &lt;iostream&gt;"), kAbcd[1], kAbcd[2], kAbcd[3]})),
     14, "\"Header\": answer 1: <iostream> is not a tag"},
    {"a made-up tag in Moodle's auto-format, on the text's second line",
     quiz(multichoice("Auto", "Which tag\nis &lt;x&gt;?", kAbcd, "", "moodle_auto_format")), 9,
     "\"Auto\": the question text: <x> is not a tag"},
    {"markup in a text", quiz(multichoice("Raw", "<p>not escaped</p>", kAbcd)), 8,
     "<text> holds the element <p>; HTML in a text goes in a CDATA section"},
    {"an entity the file declares",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE quiz [<!ENTITY co \"Company\">]>\n<quiz>\n" +
         multichoice("Ent", "&co;?", kAbcd) + "</quiz>\n",
     9, "&co; is an entity the file declares itself"},
    {"not well-formed", quiz("  <question type=\"multichoice\">\n    <name><text>x</name>\n"), 4,
     "not well-formed XML: Opening and ending tag mismatch: text line 4 and name"},
    {"not XML at all", "Question?\nA. a\n", 1, "not well-formed XML: Start tag expected"},
    {"an empty file", "", 1, "not well-formed XML: Document is empty"},
    {"not a quiz", "<?xml version=\"1.0\"?>\n\n<questions/>\n", 3,
     "the root element is <questions>; a Moodle XML file holds <quiz>"},
};

// Refused with its name and line: a fault of the file, or under --strict, as read here, a
// question build passes over.
TEST(MoodleXml, RefusesOtherQuestionsWithNameAndLine) {
  // Needed by the rows of kinds such as essay or matching, which read_moodle_kind reports as
  // passed over and not as refused; strict makes them errors. The rows with a fault of their own
  // go through the same call.
  AskChoices strict;
  strict.strict = true;
  for (const Refusal& c : kRefusals) {
    SCOPED_TRACE(c.name);
    std::vector<SourceQuestion> qs;
    std::vector<Finding> errors;
    EXPECT_FALSE(read_source(c.file, SourceFormat::kMoodleXml, nullptr, &qs, &errors, strict));
    // No file in the table holds more than one question, so a refusal has nothing to leave behind.
    // A file with good questions beside the bad one keeps them, as
    // ReportsEveryRefusedQuestionAndKeepsTheOthers shows.
    EXPECT_TRUE(qs.empty());
    // errors[0] is read below, so a refusal without any message has to end the test here.
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].line, c.line) << errors[0].message;
    // Only a part is looked for, so a row can leave out the rest of the message, such as the
    // advice that follows the nearest grade.
    EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].message;
  }
}

// The counts of answers are the validation's, as for every reader: with the question's line.
TEST(MoodleXml, AnswersAreCountedByTheValidation) {
  const Refusal cases[] = {
      {"one answer", quiz(multichoice("One", "Q", {kAbcd[1]})), 3,
       "\"One\": one answer; a question has two to four"},
      {"five answers",
       quiz(multichoice("Five", "Q", {kAbcd[0], kAbcd[1], kAbcd[2], kAbcd[3], answer("0", "e")})),
       3, "\"Five\": five options; build with --cut-to-four"},
      {"no answer of 100", quiz(multichoice("None", "Q", {kAbcd[0], kAbcd[0], kAbcd[2], kAbcd[3]})),
       3, "\"None\": no right answer; a question has one"},
      {"two right answers",
       quiz(multichoice("Two", "Q", {kAbcd[0], kAbcd[1], answer("100", "c"), kAbcd[3]})), 3,
       "\"Two\": 2 right answers"},
      {"a line like an option line",
       quiz(multichoice("Label", "Which?\nB) this one", kAbcd, "", "plain_text")), 9,
       "\"Label\": a line of the question reads like an option or answer line"},
  };
  // The same comparison as for kRefusals, except that the contents of qs are not checked.
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SourceQuestion> qs;
    std::vector<Finding> errors;
    AskChoices strict;
    strict.strict = true;
    EXPECT_FALSE(read_source(c.file, SourceFormat::kMoodleXml, nullptr, &qs, &errors, strict));
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].line, c.line) << errors[0].message;
    EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].message;
  }
}

// One bad question does not stop the reading: the errors and the good questions are both
// collected, each in the order of the file.
TEST(MoodleXml, ReportsEveryRefusedQuestionAndKeepsTheOthers) {
  std::string file = quiz(multichoice("Good", "Q1", kAbcd) +                             // line 3
                          "  <question type=\"truefalse\"><name><text>TF</text></name>"  // 17
                          "</question>\n" +
                          multichoice("Wide", "Q2", kAbcd, "    <single>yes</single>\n") +
                          multichoice("Also good", "Q3", kAbcd));
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  // The result is false although two questions are read, so a caller that looks only at qs would
  // miss the refusals.
  EXPECT_FALSE(read_moodle_xml(file, &qs, &errors));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].line, 19);
  EXPECT_NE(errors[0].message.find("\"TF\""), std::string::npos);
  EXPECT_EQ(errors[1].line, 30);
  EXPECT_NE(errors[1].message.find("\"Wide\""), std::string::npos);
  // The good questions stand next to each other with no gap for the refused ones, so an index in
  // qs is not the position of the question in the file.
  ASSERT_EQ(qs.size(), 2u);
  EXPECT_EQ(qs[0].text, Lines{"Q1"});
  EXPECT_EQ(qs[1].text, Lines{"Q3"});
}

TEST(MoodleXml, ReportsEachErrorLibxml2Gives) {
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  EXPECT_FALSE(read_moodle_xml("<quiz>\n<a>\n</b>\n<c></d>\n</quiz>\n", &qs, &errors));
  // At least two, since how many further errors libxml2 draws from the same faults is its own
  // matter; only the first two are compared.
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[0].line, 3);
  EXPECT_EQ(errors[1].line, 4);
}

// The phases of reading a question, each from a table of what the file gives.

XmlText text(std::string value, int line = 5) {
  return {true, line, std::move(value), ""};
}

// A null fraction stands for an answer without the attribute. The answer and its text get the same
// line, as when both are on one line of the file.
MoodleXmlAnswer answer_of(const char* fraction, std::string value, int line = 9) {
  MoodleXmlAnswer a;
  a.line = line;
  // A std::string must not be made from a null pointer, so the missing attribute gets an empty
  // value and only its first member tells it from fraction="".
  a.fraction = {fraction != nullptr, fraction ? fraction : ""};
  a.text = text(std::move(value), line);
  return a;
}

// The kind is settled from the type first, and the flags matter only for multiple choice:
// <single>false</single> leaves a category a category, though it would refuse a multiple-choice
// question. A flag is trimmed before it is compared, so " 1 " is true, and a type of blanks counts
// as no type.
TEST(MoodleXmlPhases, TheKindAndTheFlags) {
  struct Row {
    XmlAttribute type;
    XmlText single, shuffle;
    MoodleXmlKind kind;
    bool shuffled;
    const char* refusal;
  } rows[] = {
      {{true, "multichoice"}, {}, {}, MoodleXmlKind::kMultipleChoice, false, ""},
      {{true, "multichoice"}, text(" 1 "), text("true"), MoodleXmlKind::kMultipleChoice, true, ""},
      {{true, "multichoice"}, text(""), {}, MoodleXmlKind::kRefused, false, "<single></single>"},
      {{true, "category"}, text("false"), {}, MoodleXmlKind::kCategory, false, ""},
      {{true, "truefalse"}, {}, {}, MoodleXmlKind::kTrueFalse, false, ""},
      {{true, "shortanswer"}, {}, {}, MoodleXmlKind::kPassedOver, false, "a short-answer question"},
      {{false, ""}, {}, {}, MoodleXmlKind::kRefused, false, "a question without a type"},
      {{true, ""}, {}, {}, MoodleXmlKind::kRefused, false, "a question without a type"},
      {{true, " "}, {}, {}, MoodleXmlKind::kRefused, false, "a question without a type"},
      {{true, "multichoice"},
       {},
       text("yes"),
       MoodleXmlKind::kRefused,
       false,
       "<shuffleanswers> is \"yes\""},
      {{true, "multichoice"},
       {true, 7, "", "<single> holds the element <b>"},
       {},
       MoodleXmlKind::kRefused,
       false,
       "holds the element <b>"},
  };
  // Each row gets a new question with only the type and the two flags set, so nothing carries over
  // from the row before.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type.value);
    MoodleXmlQuestion q;
    q.type = r.type;
    q.single = r.single;
    q.shuffle = r.shuffle;
    bool shuffled = false;
    Finding refusal{0, ""};
    EXPECT_EQ(read_moodle_kind(q, &shuffled, &refusal), r.kind);
    EXPECT_EQ(shuffled, r.shuffled);
    // A row with an empty refusal leaves the message unchecked. A kind passed over has one as
    // well: the caller needs the wording when strict turns it into an error.
    if (*r.refusal) {
      EXPECT_NE(refusal.message.find(r.refusal), std::string::npos) << refusal.message;
    }
  }
}

TEST(MoodleXmlPhases, TheFractions) {
  struct Row {
    std::vector<const char*> fractions;  // null: no fraction attribute
    // right is the index of the first answer of 100, or -1 without one; rights is how many there
    // are. For "100.0000000" and " +100 " they are 0 and 2.
    int right, rights;
    const char* refusal;
  } rows[] = {
      {{"0", "100", "-50", nullptr}, 1, 1, ""},
      {{"100.0000000", " +100 ", "0", "0"}, 0, 2, ""},
      {{"0", "0", "-33.33333", "-100"}, -1, 0, ""},
      {{"0", "90"}, 0, 0, "answer 2 has fraction 90"},
      {{"-101"}, 0, 0, "grade -101 is not one Moodle accepts"},
      // Moodle's grades within the 0.001 its importer allows; a third written short is not.
      {{"100", "-33.334", "-14.2857", "-11.111"}, 0, 1, ""},
      {{"100", "-33.335"}, 0, 0, "answer 2: grade -33.335 is not one Moodle accepts"},
      {{"100", "-33.3"}, 0, 0, "(the nearest is -33.33333;"},
      {{"100", "0", "83.333"}, 0, 0, "answer 3 has fraction 83.333; only one answer counts"},
      {{"100", "7"}, 0, 0, "answer 2: grade 7 is not one Moodle accepts (the nearest is 5;"},
      {{"0", "full"}, 0, 0, "answer 2 has fraction \"full\", not a number"},
  };
  for (const Row& r : rows) {
    std::vector<MoodleXmlAnswer> answers;
    for (const char* f : r.fractions) answers.push_back(answer_of(f, "x"));
    // 7 is a value no row expects, so a result the call forgets to write is noticed.
    int right = 7, rights = 7;
    Finding refusal{0, ""};
    bool ok = read_moodle_fractions(answers, &right, &rights, &refusal);
    if (*r.refusal) {
      EXPECT_FALSE(ok);
      EXPECT_NE(refusal.message.find(r.refusal), std::string::npos) << refusal.message;
      // What right and rights hold after a refusal is left open, so their expected values in those
      // rows mean nothing.
      continue;
    }
    EXPECT_TRUE(ok) << refusal.message;
    EXPECT_EQ(right, r.right);
    EXPECT_EQ(rights, r.rights);
  }
}

TEST(MoodleXmlPhases, TheTextsTrimmedAndShown) {
  struct Row {
    const char* format;  // of the question text; null: none
    std::string value;
    Lines lines;
    // The line in the file for each entry of lines; the two have the same length.
    std::vector<int> numbers;
    const char* refusal;
  } rows[] = {
      {nullptr, "\n    <p>Q</p>\n  ", {"Q"}, {6}, ""},
      {"plain_text", "\n\n    Q\n      code\n  ", {"Q", "      code"}, {7, 8}, ""},
      {"moodle_auto_format", "one\ntwo", {"one", "two"}, {5, 5}, ""},
      {"html", "\n  a <x> b", {}, {}, "<x> is not a tag HTML defines"},
      {"wiki_like", "Q", {}, {}, "the wiki_like format"},
      {"html", "<p> </p>", {}, {}, "the question has no text to show"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    MoodleXmlQuestion q;
    q.has_text = true;
    q.text_format = {r.format != nullptr, r.format ? r.format : ""};
    q.text = text(r.value);
    q.answers = {answer_of("100", "\n  <b>a</b>\n")};
    // With a format of its own the answer does not follow the question's, so it shows "a" in every
    // row that is accepted; in the plain_text row it would otherwise keep its <b> tags.
    q.answers[0].format = {true, "html"};
    SourceQuestion sq;
    Finding refusal{0, ""};
    bool ok = render_moodle_texts(q, &sq, &refusal);
    if (*r.refusal) {
      EXPECT_FALSE(ok);
      EXPECT_NE(refusal.message.find(r.refusal), std::string::npos) << refusal.message;
      continue;
    }
    ASSERT_TRUE(ok) << refusal.message;
    EXPECT_EQ(sq.text, r.lines);
    EXPECT_EQ(sq.text_lines, r.numbers);
    EXPECT_EQ(sq.options, Options{"a"});
    EXPECT_EQ(sq.option_lines, std::vector<int>{10});
  }
}

// A file cut short after a line end (a download that stopped, an export half written) never
// closes its root: read in parts of any size, it is refused as libxml2 refuses it whole, and
// none of the questions before the cut is taken.
TEST(MoodleXml, AFileCutShortIsRefusedInPartsOfAnySize) {
  // Every question is complete and valid, so the missing end of the root is the only reason to
  // refuse the file.
  std::string questions;
  for (int q = 1; q <= 20; ++q)
    questions += "  <question type=\"multichoice\"><name><text>Q" + std::to_string(q) +
                 "</text></name>\n    <questiontext format=\"plain_text\"><text>What is " +
                 std::to_string(q) +
                 "?</text></questiontext><single>true</single>\n"
                 "    <answer fraction=\"100\"><text>a</text></answer>\n"
                 "    <answer fraction=\"0\"><text>b</text></answer>\n"
                 "    <answer fraction=\"0\"><text>c</text></answer>\n"
                 "    <answer fraction=\"0\"><text>d</text></answer>\n  </question>\n";
  const std::string cut_short = "<?xml version=\"1.0\"?>\n<quiz>\n" + questions;
  // A size of 0 reads the file in one go. Parts of 1 byte put a boundary inside every tag and
  // entity, and 256 KiB is more than the whole file, so it comes as a single part.
  for (size_t part : {size_t{0}, size_t{1}, size_t{300}, size_t{256} << 10}) {
    SCOPED_TRACE(part);
    std::vector<SourceQuestion> qs;
    std::vector<Finding> errors;
    EXPECT_FALSE(read_moodle_xml_parts(cut_short, part, &qs, &errors));
    // Questions read before the cut must be given up as well: the fault shows only at the end,
    // when earlier parts have already been read.
    EXPECT_TRUE(qs.empty());
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].message.find("Premature end of data in tag quiz"), std::string::npos)
        << errors[0].message;
    // Both vectors are used again for the closed file; the refusal from above would otherwise
    // still be in them. That the same text with </quiz> gives all 20 questions shows that the cut
    // alone caused the refusal.
    qs.clear();
    errors.clear();
    EXPECT_TRUE(read_moodle_xml_parts(cut_short + "</quiz>\n", part, &qs, &errors))
        << (errors.empty() ? "" : errors[0].message);
    EXPECT_EQ(qs.size(), 20u);
  }
}

// A text past what libxml2 takes in one piece (10,000,000 bytes) stops its reader, while the
// well-formedness pass, which keeps no text, finds nothing: the file is refused at that
// question, never read as if the question and those after it were not there.
TEST(MoodleXml, AQuestionLibxml2CannotTakeInIsRefusedNotLeftOut) {
  std::string questions;
  for (int q = 1; q <= 20; ++q)
    questions += "<question type=\"multichoice\"><name><text>Q" + std::to_string(q) +
                 "</text></name><questiontext format=\"plain_text\"><text>" +
                 (q == 5 ? std::string(11 << 20, 'x') : "What is " + std::to_string(q) + "?") +
                 "</text></questiontext><answer fraction=\"100\"><text>a</text></answer>"
                 "<answer fraction=\"0\"><text>b</text></answer></question>\n";
  const std::string file = "<?xml version=\"1.0\"?>\n<quiz>\n" + questions + "</quiz>\n";
  // Both ways of reading must stop at the same place: in one go, and in parts of 256 KiB, where
  // the long text runs over many parts.
  for (size_t part : {size_t{0}, size_t{256} << 10}) {
    SCOPED_TRACE(part);
    std::vector<SourceQuestion> qs;
    std::vector<Finding> errors;
    EXPECT_FALSE(read_moodle_xml_parts(file, part, &qs, &errors));
    // Exactly one error: the questions after the fifth are not reported one by one.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, 7);
    EXPECT_NE(errors[0].message.find("libxml2 cannot read this question"), std::string::npos)
        << errors[0].message;
  }
}

// libxml2 numbers lines at LF only: a file with lone CRs (in a CDATA section, between
// elements) gives the same refusal lines read in parts of any size as read whole.
TEST(MoodleXml, LoneCarriageReturnsNumberTheSameLinesInParts) {
  const std::string file =
      "<?xml version=\"1.0\"?>\n<quiz>\n  <question type=\"multichoice\">\n"
      "    <name><text>A</text></name>\n    <questiontext format=\"html\"><text><![CDATA["
      "<p>a\r\r\rb</p>]]></text></questiontext>\n  </question>\r\r\n"
      "  <question><name><text>TF</text></name></question>\n</quiz>\n";
  std::vector<int> whole;
  for (size_t part : {size_t{0}, size_t{1}, size_t{256} << 10}) {
    SCOPED_TRACE(part);
    std::vector<SourceQuestion> qs;
    std::vector<Finding> errors;
    EXPECT_FALSE(read_moodle_xml_parts(file, part, &qs, &errors));
    std::vector<int> lines;
    for (const Finding& f : errors) lines.push_back(f.line);
    // The first size, 0, sets what the others are compared with, so it has to stay first in the
    // list. That round compares the lines with themselves.
    if (whole.empty()) whole = lines;
    EXPECT_EQ(lines, whole);
  }
  EXPECT_EQ(whole.back(), 7);  // "TF", after the six LFs before it
}

}  // namespace
}  // namespace quizgate
