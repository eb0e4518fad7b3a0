// The instructor's tool: a bank's text laid out and read back, then the commands as a user
// runs them.
#include "admin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "answer_key.h"
#include "bank_layout.h"
#include "harness.h"
#include "lab_check.h"
#include "password_file.h"
#include "question_bank.h"
#include "screens.h"
#include "settings.h"
#include "settings_writer.h"
#include "source.h"
#include "source_lines.h"
#include "sources.h"
#include "terminal.h"

namespace quizgate {
namespace {

using harness::cd_into;
using harness::RowName;
using harness::shell_quote;
using harness::TempDir;
using harness::WithRows;

using harness::aiken;
using harness::gift;

TEST(BankText, LaysOutAQuestionForTheScreenAndReadsItBack) {
  SourceQuestion q;
  q.text = {
      "A question whose text is long enough that it cannot stand on one line of the "
      "screen, so it is wrapped at a space.",
      "  int x = 0;"};
  q.options = {"short", std::string(100, 'w'),
               "an option long enough to wrap onto a second line "
               "of the screen, indented under its text",
               "D. looks like a label"};
  std::string text = bank_text(q);
  EXPECT_EQ(text.substr(0, 2), "\n\n");
  EXPECT_EQ(text.find('\r'), std::string::npos);
  for (const auto& line : std::vector<std::string>{"1. short", "   under its text", "  int x = 0;"})
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
  SourceQuestion back;
  ASSERT_TRUE(parse_bank_text(text, &back));
  EXPECT_EQ(back.options, q.options);
  EXPECT_FALSE(parse_bank_text("\nA text of an old lab\n1) a 2) b\n", &back));
}

// The tool as the instructor runs it.
class AdminCommand : public ::testing::Test {
 protected:
  TempDir dir;
  int status = -1;
  std::string admin(const std::string& args, const std::string& input = "") {
    dir.write(".input", input);
    return harness::run(
        cd_into(dir) + shell_quote(QUIZGATE_ADMIN_BIN) + " " + args + " < .input 2>&1", &status);
  }
  // A lab of fifteen questions whose right answers are all 1.
  // Fifteen different questions, their right answers spread over the four options.
  void write_small_lab() {
    harness::write_lab(dir, harness::bank_of(15, [](int q) { return "Q" + std::to_string(q); }),
                       harness::key_of(15, [](int q) { return 1 + q % 4; }));
  }
};

TEST_F(AdminCommand, UsageHelpAndVersion) {
  EXPECT_NE(admin("--help").find("usage: quizgate-admin [--dir DIR] COMMAND"), std::string::npos);
  EXPECT_EQ(status, 0);
  EXPECT_NE(admin("--version").find("quizgate-admin 1."), std::string::npos);
  EXPECT_EQ(status, 0);
  admin("");
  EXPECT_EQ(status, 2);
  EXPECT_NE(admin("frobnicate").find("unknown command 'frobnicate'"), std::string::npos);
  EXPECT_EQ(status, 2);
  EXPECT_NE(admin("build").find("usage: quizgate-admin [--dir DIR] build SOURCE"),
            std::string::npos);
  EXPECT_EQ(status, 2);
}

// A --dir that is no directory is named with the reason, before the command does anything.
TEST_F(AdminCommand, ADirectoryThatIsNotOne) {
  dir.write("plain", "a file");
  const struct {
    const char* dir;
    const char* message;
  } cases[] = {
      {"missing", "quizgate-admin: missing: No such file or directory"},
      {"plain", "quizgate-admin: plain: not a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(admin(std::string("--dir ") + c.dir + " check"), std::string(c.message) + "\n")
        << c.dir;
    EXPECT_EQ(status, 2) << c.dir;
  }
}

// Each command's help, asked for either way, and its usage when it is used wrongly.
TEST_F(AdminCommand, HelpForEveryCommand) {
  struct Case {
    const char* command;
    const char* wrong_use;  // arguments the command refuses
  };
  const Case cases[] = {
      {"build", ""},
      {"check", "extra"},
      {"list", "extra"},
      {"show", "zero"},
      {"export", "--format"},
      {"user-password", "extra"},
      {"instructor-password", "extra"},
      {"settings", "no-equals-sign"},
      {"init", "extra"},
      {"record", "sideways"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string usage = std::string("usage: quizgate-admin [--dir DIR] ") + c.command;
    for (std::string asked :
         {"help " + std::string(c.command), std::string(c.command) + " --help"}) {
      std::string out = admin(asked);
      EXPECT_EQ(status, 0) << asked;
      EXPECT_EQ(out.rfind(usage, 0), 0u) << out;
      size_t example = out.find("\nexample:\n  ");
      ASSERT_NE(example, std::string::npos) << out;
      EXPECT_NE(out.find("quizgate-admin ", example), std::string::npos) << out;
      // A pristine Debian has no sudo: the help says "as root" or su -c.
      EXPECT_EQ(out.find("sudo"), std::string::npos) << out;
      std::istringstream lines(out);
      for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
    }
    std::string out = admin(std::string(c.command) + " " + c.wrong_use);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find(usage), std::string::npos) << out;
  }
  std::string out = admin("--help");
  EXPECT_EQ(status, 0);
  for (const Case& c : cases) EXPECT_NE(out.find("  " + std::string(c.command)), std::string::npos);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
  admin("help nothing");
  EXPECT_EQ(status, 2);
}

// The command line as getopt_long reads it: --NAME=VALUE or --NAME VALUE, options before or
// after the arguments, "--" before an argument that looks like an option, and an option
// that is not the command's refused with its usage.
TEST_F(AdminCommand, CommandLine) {
  dir.write("-w.txt", aiken(15));
  const std::string show_usage = "\nusage: quizgate-admin [--dir DIR] show N [SOURCE]";
  struct Case {
    std::string args;
    int status;
    std::string said;        // what the output holds
    std::string not_said{};  // and what it does not
  };
  const Case cases[] = {
      {"build -- -w.txt", 0, "15 questions written"},  // the lab for the cases below
      {"show 3 --code", 2, "quizgate-admin: --code-page needs a NAME" + show_usage, "cannot open"},
      {"show 3 --code-page=CP437", 0, "--- question 3 of 15"},
      {"show 3 --frob", 2, "quizgate-admin: unknown option --frob" + show_usage},
      {"show -x 3", 2, "quizgate-admin: unknown option -x" + show_usage},
      {"show 3 --review=yes", 2, "quizgate-admin: --review takes no value" + show_usage},
      {"show --review 3", 0, "The correct answer is #"},
      {"show 3 -- --review", 1, "quizgate-admin: cannot open --review", "The correct answer"},
      {"show 1 --shuffle -w.txt", 2, "quizgate-admin: unknown option -w" + show_usage},
      {"show 1 --shuffle -- -w.txt", 0, ", -w.txt:1"},
      {"show 1 --shuffle --keep-order", 2, "usage: quizgate-admin [--dir DIR] show", "---"},
      {"show 1 --help --frob", 0, "usage: quizgate-admin [--dir DIR] show", "---"},
      {"export --format=gift", 0, "[plain]Question 1? {", "ANSWER:"},
      {"export --format gift", 0, "[plain]Question 1? {", "ANSWER:"},
      {"export --format", 2,
       "quizgate-admin: --format needs a NAME\nusage: quizgate-admin [--dir DIR] export"},
      {"export --format=tex", 2, "quizgate-admin: unknown format 'tex'"},
      {"list --review", 2, "quizgate-admin: unknown option --review\nusage: quizgate-admin"},
      {"list -q", 0, " 1  B  Question 1?"},
      {"build --shuffle --keep-order -w.txt", 2, "usage: quizgate-admin [--dir DIR] build"},
      {"build --shuffle --keep-order -- -w.txt", 2, "usage: quizgate-admin [--dir DIR] build",
       "written"},
      {"--dir=. list", 0, " 1  B  Question 1?"},
      {"--dir . --quiet list", 0, " 1  B  Question 1?"},
      {"-- list", 0, " 1  B  Question 1?"},
      {"--dir", 2, "quizgate-admin: --dir needs a DIR\nusage: quizgate-admin [--dir DIR] COMMAND"},
      {"--frob list", 2,
       "quizgate-admin: unknown option --frob\nusage: quizgate-admin [--dir DIR] COMMAND"},
      // A command's option before the command: where it goes, and which commands take it.
      {"--code-page CP866 build x.txt", 2,
       "quizgate-admin: --code-page goes after the command, as in: quizgate-admin build "
       "--code-page NAME (build, ",
       "unknown option"},
      {"--review=yes show 3", 2,
       "quizgate-admin: --review goes after the command, as in: quizgate-admin show --review "
       "(only show takes it)"},
      {"--since 2026-12-24 results", 2,
       "as in: quizgate-admin results --since T (only results takes it)"},
      {"--dir missing list", 2, "quizgate-admin: missing: No such file or directory"},
      // init makes its directory, so a missing one is no misuse.
      {"--dir missing init", 1, "quizgate-admin: quizgate beside", "No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out = admin(c.args);
    EXPECT_EQ(status, c.status) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    if (!c.not_said.empty()) {
      EXPECT_EQ(out.find(c.not_said), std::string::npos) << out;
    }
  }
}

// show N SOURCE shows the question as build asks it, with build's choices of how.
TEST_F(AdminCommand, ShowOfASourceTakesBuildsChoices) {
  dir.write("tf.gift", "Is it? {T}\n\n::Five:: Which? {=a ~b ~c ~d ~e}\n\n" + harness::gift(15));
  std::string cp1252 = aiken(15);
  cp1252.insert(0, "\xbfQu\xe9?\nA. s\xed\nB. no\nANSWER: A\n\n");
  dir.write("notepad.txt", cp1252);
  struct Case {
    const char* args;
    int status;
    const char* said;
  } cases[] = {
      {"show 1 --true-false Verdadero/Falso tf.gift", 0, "1. Verdadero\n2. Falso\n"},
      {"show 2 --cut-to-four tf.gift", 0, "Which?"},
      {"show 2 tf.gift", 0, "Question 1?"},  // the five options' question is passed over
      {"show 1 notepad.txt", 1, "reads \"\xc2\xbfQu\xc3\xa9\" in CP1252"},
      {"show 1 --source-encoding CP1252 notepad.txt", 0, "\xc2\xbfQu\xc3\xa9?"},
  };
  for (const Case& c : cases) {
    std::string said = admin(c.args);
    EXPECT_EQ(status, c.status) << c.args << ": " << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.args << ": " << said;
  }
}

// A source in a single-byte code page is read with --source-encoding before it; a byte the
// code page has no character for is refused at its line.
TEST_F(AdminCommand, BuildReadsASourceInACodePage) {
  std::string cp1252 = aiken(14) + "\xbfQu\xe9?\nA. s\xed\nB. no\nANSWER: A\n";
  dir.write("notepad.txt", cp1252);
  dir.write("unit.gift", harness::gift(3));
  std::string said = admin("build notepad.txt");
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("notepad.txt: the file is not UTF-8; its first word that is not ASCII "
                      "reads \"\xc2\xbfQu\xc3\xa9\" in CP1252"),
            std::string::npos)
      << said;
  said = admin("build --source-encoding CP1252 notepad.txt unit.gift");
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(admin("show 15").find("\xc2\xbfQu\xc3\xa9?"), std::string::npos);
  // The encoding is the next source's alone: a UTF-8 file after it is read as UTF-8.
  dir.write("utf8.gift", "\xc2\xbfQu\xc3\xa9? {=a ~b}\n\n" + harness::gift(15));
  said = admin("build --source-encoding CP1252 notepad.txt utf8.gift");
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(admin("show 15").find("\xc2\xbfQu\xc3\xa9?"), std::string::npos);
  EXPECT_NE(admin("show 16").find("\xc2\xbfQu\xc3\xa9?"), std::string::npos);

  dir.write("bad.txt", aiken(2) + "Q\x81?\nA. a\nB. b\nANSWER: A\n\n" + aiken(13));
  int line = source_lines(aiken(2)).back().number + 1;
  said = admin("build --source-encoding CP1252 bad.txt");
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("bad.txt:" + std::to_string(line) +
                      ": the byte 0x81 is no character of "
                      "CP1252"),
            std::string::npos)
      << said;
  struct Misuse {
    const char* args;
    const char* said;
  } misuses[] = {
      {"build --source-encoding CP1252 course.xml", "a Moodle XML file names its encoding"},
      {"build --source-encoding UTF-8 notepad.txt", "not a single-byte code page"},
      {"build notepad.txt --source-encoding CP1252", "follows the last source"},
      {"build --source-encoding CP1252 --source-encoding CP850 notepad.txt",
       "two --source-encoding options"},
  };
  for (const Misuse& m : misuses) {
    said = admin(m.args);
    EXPECT_EQ(status, 2) << m.args;
    EXPECT_NE(said.find(m.said), std::string::npos) << m.args << ": " << said;
  }
}

TEST_F(AdminCommand, BuildReportsFileAndLine) {
  dir.write("broken.txt", "What?\nA. a\nANSWER: A\n" + aiken(15));
  EXPECT_EQ(admin("build broken.txt"),
            "quizgate-admin: broken.txt:3: one option; a question has two to four\n");
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(harness::run("ls " + shell_quote(dir.path())).find("system.scr") !=
               std::string::npos);
}

// What build makes of characters a bank cannot hold: typographic ones and TeX formulas as
// the screen can show them, with a warning; a letter refused, with the code pages to use.
TEST_F(AdminCommand, BuildFitsCharactersToTheBankOrNamesTheCodePage) {
  const std::string first =
      "«Дробь \\(v^2 \\le \\frac{1}{2}\\)» — вопрос…\nA. a\nB. b\nC. c\nD. d\nANSWER: A\n\n";
  dir.write("week.txt", first + aiken(14));
  std::string said = admin("build --code-page CP866 week.txt");
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("week.txt: warning: 4 characters that code page CP866 lacks (« » — …) "
                      "written as plain stand-ins (\" \" - ...)"),
            std::string::npos)
      << said;
  // CP866 has no superscript two nor a less-or-equal sign: their plain forms stand in.
  EXPECT_NE(admin("show 1 --code-page CP866").find("\"Дробь v^2 <= 1/2\" - вопрос..."),
            std::string::npos);

  // Without the code page the first build recorded in the lab's own settings, the bank is
  // UTF-8 and holds every character, "б" with the byte 177 in it escaped.
  ASSERT_EQ(unlink(dir.file("lab.cfg").c_str()), 0);
  said = admin("build week.txt");
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(dir.read("lab.cfg"), "code_page = UTF-8\n");
  EXPECT_NE(admin("show 1").find("«Дробь v² ≤ 1/2» — вопрос…"), std::string::npos);
  // A letter that the code page lacks is refused, with the code pages that hold them all.
  said = admin("build --code-page CP1252 week.txt");
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("build with --code-page NAME, or set code_page in the settings file\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("week.txt: code pages CP1251, CP866, KOI8-R, ISO-8859-5 hold every "
                      "character of this source\n"),
            std::string::npos)
      << said;

  // A formula with what a screen cannot show stays as written, and both build and check
  // say so.
  dir.write("week.txt",
            "What is \\(\\oint E \\cdot dA\\)?\nA. a\nB. b\nC. c\nD. d\nANSWER: A\n\n" + aiken(14));
  const std::string kept = "it shows a TeX formula as its source";
  EXPECT_NE(admin("build week.txt").find("week.txt:1: warning: " + kept), std::string::npos);
  EXPECT_NE(admin("check").find("system.scr: question 1: " + kept), std::string::npos);
}

// GIFT questions "TAG q?" for q in [from, to), each on a line of its own after a blank.
std::string gift_questions(const std::string& tag, int from, int to) {
  std::string s;
  for (int q = from; q < to; ++q)
    s += "::" + tag + std::to_string(q) + ":: " + tag + " " + std::to_string(q) +
         "? {=right ~wrong one ~wrong two ~wrong three}\n\n";
  return s;
}

// Moodle XML questions "TAG q?", after a category entry when category is given.
std::string xml_questions(const std::string& tag, int n, const std::string& category = "") {
  std::string s = "<?xml version=\"1.0\"?>\n<quiz>\n";
  if (!category.empty())
    s += "<question type=\"category\"><category><text>" + category +
         "</text></category></question>\n";
  for (int q = 1; q <= n; ++q)
    s += "<question type=\"multichoice\"><name><text>" + tag + std::to_string(q) +
         "</text></name><questiontext format=\"plain_text\"><text>" + tag + " " +
         std::to_string(q) +
         "?</text></questiontext><single>true</single><answer fraction=\"100\"><text>yes</text>"
         "</answer><answer fraction=\"0\"><text>no</text></answer><answer "
         "fraction=\"0\"><text>maybe</text></answer><answer fraction=\"0\"><text>never</text>"
         "</answer></question>\n";
  return s + "</quiz>\n";
}

// One test from a course's files in any mix of formats; every message names its file.
TEST_F(AdminCommand, BuildTakesSeveralSources) {
  dir.write("unit1.gift", gift_questions("Loops", 1, 11));
  dir.write("unit2.xml", xml_questions("Arrays", 5));
  dir.write("unit3.txt", aiken(5));
  std::string said = admin("build unit1.gift unit2.xml unit3.txt");
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("20 questions written to"), std::string::npos) << said;
  EXPECT_NE(admin("show 11").find("Arrays 1?"), std::string::npos);

  // The same question in two files is named in the file where it comes again.
  dir.write("again.txt", aiken(1));
  said = admin("build unit3.txt unit1.gift again.txt");
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("again.txt:1: warning: the same text and options as question 1"),
            std::string::npos)
      << said;

  // A refusal names its file and line; nothing is written.
  dir.write("unit2.xml", xml_questions("Arrays", 5) + "<!-- -->");
  dir.write("broken.gift", "What? {=a ~b\n");
  said = admin("build unit1.gift broken.gift unit3.txt");
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("quizgate-admin: broken.gift:1: "), std::string::npos) << said;
  EXPECT_EQ(said.find("unit1.gift:"), std::string::npos) << said;
  EXPECT_NE(admin("show 6").find("Loops 1?"), std::string::npos);  // the test as it was
  said = admin("build unit3.txt again.txt");
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("quizgate-admin: 6 questions; a test needs at least 15"), std::string::npos)
      << said;
}

// Names from the sources, the file names and the command line reach the terminal as the
// stand-ins that list and show use, in every kind of message and listing: no ESC, BEL, C1
// control (CSI), bidirectional control or byte that is not UTF-8 comes out as it is.
TEST_F(AdminCommand, MessagesAndListingsShowNamesWithStandIns) {
  const std::string hostile =
      "\x1b]0;t\x07\x1b[2J\xc2\x9b"
      "2J\xe2\x80\xae";
  const std::string seen = "?]0;t??[2J?2J?";
  const std::string file = "u\xff\x1b", lab = "l" + hostile + "\xff";
  dir.write(file + ".gift", "$CATEGORY: $course$/top/" + hostile + "\n\n" +
                                gift_questions("Q", 1, 16) + "::" + hostile + ":: Write. {}\n");
  dir.write(file + "bad.gift", "What? {=a ~b\n");
  ASSERT_EQ(mkdir((dir.path() + "/" + lab).c_str(), 0755), 0);
  const struct {
    const char* kind;
    std::string args, line;
  } cases[] = {
      {"an error", shell_quote("x" + hostile + "\xff"),
       "quizgate-admin: unknown command 'x" + seen + "?'\n"},
      {"an error at a file and line", "build " + shell_quote(file + "bad.gift"),
       "quizgate-admin: u??bad.gift:1: "},
      {"a confirmation", "--dir " + shell_quote(lab) + " build " + shell_quote(file + ".gift"),
       "written to l" + seen + "?/system.scr"},
      {"the questions passed over", "build --list-passed-over " + shell_quote(file + ".gift"),
       "quizgate-admin: u??.gift:33: \"" + seen + "\": passed over: an essay question"},
      {"the categories", "build --categories " + shell_quote(file + ".gift"),
       "u??.gift:\n      15  " + seen + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string said = admin(c.args);
    EXPECT_NE(said.find(c.line), std::string::npos) << said;
    for (const char* raw : {"\x1b", "\x07", "\xc2\x9b", "\xe2\x80\xae", "\xff"})
      EXPECT_EQ(said.find(raw), std::string::npos) << said;
  }
}

// One category of a course's export and its subcategories; the others' questions, and
// their refusals, are passed over.
TEST_F(AdminCommand, BuildTakesOneCategory) {
  dir.write("course.gift", "$CATEGORY: $course$/top/Week 1\n\n" + gift_questions("Loops", 1, 11) +
                               "$CATEGORY: $course$/top/Week 1/Nested\n\n" +
                               gift_questions("Nested", 1, 7) + "// the next week\n" +
                               "$CATEGORY: $course$/top/Week 2\n\n" +
                               gift_questions("Pointers", 1, 4) + "Broken? {=a ~b\n");
  std::string said = admin("build --category 'Week 1' course.gift");
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("16 questions written to"), std::string::npos) << said;
  said = admin("build --category '$course$/top/Week 1/Nested' course.gift");
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("course.gift: 6 questions in category $course$/top/Week 1/Nested; a test "
                      "needs at least 15"),
            std::string::npos)
      << said;
  said = admin("build --category 'Week 2' course.gift");
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("course.gift:46: "), std::string::npos) << said;

  EXPECT_EQ(admin("build --categories course.gift"),
            "course.gift:\n"
            "      10  Week 1\n"
            "       6  Week 1/Nested\n"
            "       3  Week 2 (and 1 refused)\n");
  EXPECT_EQ(status, 0);

  // Moodle XML's category entries, with or without the top category in their path; a
  // --category is the next source's alone, and several are their union.
  dir.write("unit.xml", xml_questions("Arrays", 15, "$course$/Default for C101/Arrays"));
  said = admin(
      "build --category 'Default for C101' unit.xml --category 'Week 1/Nested' "
      "--category 'Week 2' course.gift");
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("course.gift:46: "), std::string::npos) << said;
  said = admin("build --category 'Default for C101' unit.xml --category 'Week 1' course.gift");
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("31 questions written to"), std::string::npos) << said;
  said = admin("build unit.xml --category 'Week 1'");
  EXPECT_EQ(status, 2);
  EXPECT_NE(said.find("--category 'Week 1' follows the last source"), std::string::npos) << said;

  // A category by the end of its path, in whole names, where that names one category.
  dir.write("export.xml",
            xml_questions("S3", 15, "$course$/top/Por defecto en Redes 2027/Semana 3"));
  std::string other = xml_questions("O3", 2, "$course$/top/Otro/Semana 3");
  std::string two = xml_questions("S3", 15, "$course$/top/Por defecto en Redes 2027/Semana 3");
  dir.write("two.xml", two.substr(0, two.rfind("</quiz>")) + other.substr(other.find("<question")));
  struct Choice {
    const char* options;
    int status;
    const char* said;
  } choices[] = {
      {"--category 'Semana 3' export.xml", 0, "15 questions written to"},
      {"--category 'Redes 2027/Semana 3' export.xml", 1,
       "export.xml: no category is or ends in \"Redes 2027/Semana 3\"; --categories lists them"},
      {"--category 'Semana 3' two.xml", 1,
       "two.xml: \"Semana 3\" names 2 categories (Otro/Semana 3, Por defecto en Redes "
       "2027/Semana 3); give more of its path"},
      {"--category 'Por defecto en Redes 2027/Semana 3' two.xml", 0, "15 questions written to"},
      {"--category 'top/Semana 3' two.xml", 1, "no category has the path \"top/Semana 3\""},
  };
  for (const Choice& c : choices) {
    said = admin(std::string("build ") + c.options);
    EXPECT_EQ(status, c.status) << c.options << ": " << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.options << ": " << said;
  }
}

// A source and its file name, which says what it is written in.
struct RoundTrip {
  std::string name;
  std::string file;
  std::string source;
  friend void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }
};

std::string sample_source() {
  std::ifstream f(std::string(QUIZGATE_SOURCE_DIR) + "/data/sample-cpp.txt", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

using BuildExportBuild = WithRows<AdminCommand, RoundTrip>;

// In every export format: the file name's extension tells build which it is.
TEST_P(BuildExportBuild, IsByteForByte) {
  const RoundTrip& c = GetParam();
  TempDir a;
  a.write(c.file, c.source);
  harness::run(cd_into(a) + shell_quote(QUIZGATE_ADMIN_BIN) + " build " + c.file, &status);
  ASSERT_EQ(status, 0);
  for (std::string format : {"aiken", "gift", "xml"}) {
    SCOPED_TRACE(format);
    TempDir b;
    std::string exported = "exported." + std::string(format == "aiken" ? "txt" : format);
    harness::run(cd_into(a) + shell_quote(QUIZGATE_ADMIN_BIN) + " export --format " + format +
                     " > " + shell_quote(b.file(exported)),
                 &status);
    ASSERT_EQ(status, 0);
    harness::run(cd_into(b) + shell_quote(QUIZGATE_ADMIN_BIN) + " build " + exported, &status);
    ASSERT_EQ(status, 0) << b.read(exported);
    EXPECT_EQ(a.read(kQuestionBankFile), b.read(kQuestionBankFile));
    EXPECT_EQ(a.read(kAnswerKeyFile), b.read(kAnswerKeyFile));
  }
}

INSTANTIATE_TEST_SUITE_P(
    AdminCommand, BuildExportBuild,
    ::testing::Values(
        RoundTrip{"sample", "sample.txt", sample_source()},
        RoundTrip{"gift", "gift.gift", gift(20)},
        RoundTrip{"gift-as-moodle-exports-it", "moodle.gift",
                  "// question: 7  name: Sun\n::Sun::[html]<p>The sun rises in which "
                  "direction?</p>{\n\t=<p>The <b>east</b>.</p>#<b>Yes</b>\n\t~%-50%<p>The "
                  "west.</p>\n\t~[plain]p->x & <y>\n\t~<i>up</i>\n\t####[html]<p>East.</p>\n}"
                  "\n\n" +
                      gift(15)},
        RoundTrip{"wrapped", "wrapped.txt",
                  aiken(14) + std::string(200, 'x') +
                      " and a very long question text that wraps "
                      "A. at places that look like B. labels " +
                      std::string(90, 'y') + "\nA. " + std::string(50, 'o') + " " +
                      std::string(50, 'p') + "\nB. b\nC. c\nD. d\nANSWER: C\n"},
        // Found by fuzzing: a byte-order mark starting a question's text was lost on export.
        RoundTrip{"stray-bom", "stray-bom.gift",
                  "// first\n\xef\xbb\xbf Stray mark? {=a ~b ~c ~d}\n\n" + gift(15)},
        // Found by fuzzing: a break at a run of spaces left a blank at the end of a line.
        RoundTrip{"double-spaces", "double-spaces.txt",
                  aiken(14) + std::string(70, 'q') + "  " + std::string(40, 'r') + " end\nA. " +
                      std::string(74, 'o') + "   p " + std::string(20, 's') +
                      "\nB. b\nC. c\nD. d\nANSWER: B\n"},
        // Found by fuzzing: formulas whose rendering leaves TeX delimiters in the text.
        RoundTrip{"tex-delimiters", "tex-delimiters.txt",
                  "\\(\\$\\$\\)x\\(\\$\\$\\) costs $5, or \\(\\$\\$\\)\\(~\\)\\(\\$\\$\\)?\n"
                  "A. \\(\\$\\$\\)y\\(\\$\\$\\)\nB. b\nC. c\nD. d\nANSWER: A\n\n" +
                      aiken(14)},
        RoundTrip{"long-line", "long-line.txt",
                  aiken(14) + std::string(5000, 'w') + " " + std::string(3000, 'v') +
                      "\nA. a\nB. b\nC. c\nD. d\nANSWER: A\n"}),
    RowName());

TEST_F(AdminCommand, GiftExportRefusesATextStartingWithABlank) {
  dir.write("indented.txt", "  int x = 1;\nA. a\nB. b\nC. c\nD. d\nANSWER: A\n\n" + aiken(14));
  admin("build indented.txt");
  ASSERT_EQ(status, 0);
  std::string out = admin("export --format gift");
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("system.scr: question 1 (offset 0) starts with a blank, which GIFT cannot "
                     "carry"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("[plain]"), std::string::npos) << out;  // nothing written
  admin("export --format xml");
  EXPECT_EQ(status, 0);
}

// Escaped, a long text may take a line longer than build reads: such an export is refused.
TEST_F(AdminCommand, ExportRefusesALineBuildWouldNotRead) {
  std::string openings;  // each written as \((\) beside a formula that renders
  for (int i = 0; i < 12000; ++i) openings += "\\(";
  struct Row {
    const char* format;
    std::string text;  // of question 2, in Aiken
  } rows[] = {
      {"gift", std::string(40000, '{')},                  // each { written as \{
      {"aiken", "\\(\\$\\$\\)x\\(\\$\\$\\)" + openings},  // shown as one word: $$x$$\(\(...
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.format);
    dir.write("long.txt",
              aiken(1) + "\n" + r.text + "\nA. a\nB. b\nC. c\nD. d\nANSWER: A\n\n" + aiken(14));
    admin("build long.txt");
    ASSERT_EQ(status, 0);
    std::string out = admin("export --format " + std::string(r.format));
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("system.scr: question 2 (offset "), std::string::npos) << out.substr(0, 300);
    EXPECT_NE(out.find(" would take a line longer than 64 KiB in "), std::string::npos)
        << out.substr(0, 300);
    if (std::string_view(r.format) == "gift") {
      EXPECT_EQ(out.find("[plain]"), std::string::npos);  // nothing written
    }
    admin("export --format xml");
    EXPECT_EQ(status, 0);
  }
}

TEST_F(AdminCommand, ExportWarnsAboutTextsOfAnotherLayout) {
  std::string bank = harness::bank_of(15, [](int q) {
    return "Old question " + std::to_string(q) + "\r\n1) a  2) b  3) c  4) d\r\n";
  });
  std::string key = harness::key_of(15, [](int) { return 1; });
  key[3] = 'x';
  dir.write(kQuestionBankFile, bank);
  dir.write(kAnswerKeyFile, key);
  std::string out = admin("export");
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("quizgate-admin: system.scr: warning: question 1 (offset 0) does not end in "
                     "four numbered options"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("quizgate-admin: test.cfg: warning: question 4"), std::string::npos);
  EXPECT_NE(out.find("Old question 2\n\n1) a  2) b  3) c  4) d\nANSWER: A\n"), std::string::npos)
      << out;
}

struct CheckCase {
  std::string name;
  std::string key, bank;
  std::vector<std::string> findings;
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

using Check = WithRows<AdminCommand, CheckCase>;

TEST_P(Check, ListsEveryFinding) {
  const CheckCase& c = GetParam();
  harness::write_lab(dir, c.bank, c.key);
  std::string out = harness::run(
      shell_quote(QUIZGATE_ADMIN_BIN) + " --dir " + shell_quote(dir.path()) + " check 2>&1",
      &status);
  if (c.findings.empty()) {
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("no problems found"), std::string::npos) << out;
  } else {
    EXPECT_EQ(status, 1) << out;
  }
  for (const std::string& f : c.findings)
    EXPECT_NE(out.find("quizgate-admin: " + f), std::string::npos) << f << "\n" << out;
}

std::vector<CheckCase> check_cases() {
  // Twenty different questions whose right answers are spread over the four options.
  std::string good_key = harness::key_of(20, [](int q) { return 1 + q % 4; });
  std::string good_bank = harness::bank_of(
      20, [](int q) { return "\n\nQ" + std::to_string(q) + "\n\n1. a\n2. b\n3. c\n4. d\n"; });
  return {
      {"a good directory", good_key, good_bank, {}},
      {"a short key",
       good_key.substr(0, 12),
       good_bank,
       {"test.cfg: 12 entries; a test needs at least 15"}},
      {"an invalid code",
       good_key.substr(0, 19) + "\r\n",
       good_bank,
       {"test.cfg: question 20, offset 19: byte 0x0a is not an answer code",
        "test.cfg: question 21, offset 20: byte 0x0a is not an answer code"}},
      {"a short bank",
       good_key,
       good_bank.substr(0, good_bank.size() / 2),
       {"system.scr: fewer texts than the key's 20 entries"}},
      {"a 13 before a separator",
       good_key,
       "Q\r\xb1" + good_bank,
       {"system.scr: question 1, offset 1: a 13 just before a separator"}},
      {"a separator at offset 0", good_key, "\xb1" + good_bank, {"system.scr: offset 0"}},
      {"a byte 26",
       good_key,
       "Q\x1a\xb1" + good_bank,
       {"system.scr: question 1, offset 1: a byte 26"}},
      {"a question given twice",
       good_key + good_key.substr(0, 1),
       good_bank + good_bank.substr(0, good_bank.find('\xb1') + 1),
       {"system.scr: question 21: the same text and options as question 1; a test could ask it "
        "twice"}},
      {"a key that one letter dominates",
       harness::key_of(20, [](int q) { return q <= 9 ? 3 : 1 + q % 4; }),
       good_bank,
       {"test.cfg: 12 of the 20 right answers (60%) are C: a student who always answers C does "
        "well; build with --spread"}},
      {"a key at 40% of one letter passes",
       harness::key_of(20, [](int q) { return q <= 4 ? 3 : 1 + q % 4; }),
       good_bank,
       {}},
  };
}

INSTANTIATE_TEST_SUITE_P(AdminCommand, Check, ::testing::ValuesIn(check_cases()), RowName());

// build takes its new bank back for the second look at repeats, a block of 1 MiB at a
// time: a text across a block's end, and a text in a code page, is found as any other.
TEST_F(AdminCommand, BuildFindsRepeatsAcrossTheBlocksOfItsNewBank) {
  constexpr int kDistinct = 6000;  // each twice: a bank of about 1.3 MB
  std::string source;
  for (int round = 0; round < 2; ++round)
    for (int q = 1; q <= kDistinct; ++q)
      source += "Which number comes after " + std::to_string(q) +
                " in the long list of numbers?\nA. one\nB. two\nC. three\nD. four\nANSWER: A\n\n";
  dir.write("source.txt", source);
  const std::string repeat = ": warning: the same text and options as question ";
  for (const char* code_page : {"", " --code-page CP866"}) {
    SCOPED_TRACE(code_page);
    std::string said = admin(std::string("build") + code_page + " source.txt");
    EXPECT_EQ(status, 0);
    int repeats = 0;
    for (size_t at = 0; (at = said.find(repeat, at)) != std::string::npos; at += repeat.size())
      ++repeats;
    EXPECT_EQ(repeats, kDistinct);
    // Question 6001 starts at line 42001, question 12000 at line 83994.
    EXPECT_NE(said.find("source.txt:42001" + repeat + "1;"), std::string::npos);
    EXPECT_NE(said.find("source.txt:83994" + repeat + "6000;"), std::string::npos);
  }
}

// A source larger than the memory the tool may take, one line of 300 MB, is refused with
// a message within that memory (it once ran out of it), and the lab's test is kept as it was.
TEST_F(AdminCommand, ASourceLargerThanMemoryLeavesTheTestAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
  write_small_lab();
  std::string bank = dir.read(kQuestionBankFile), key = dir.read(kAnswerKeyFile);
  harness::run("truncate -s 300M " + shell_quote(dir.file("huge.gift")));  // sparse
  std::string said = harness::run(cd_into(dir) + "prlimit --as=200000000 " +
                                      shell_quote(QUIZGATE_ADMIN_BIN) + " build huge.gift 2>&1",
                                  &status);
  EXPECT_EQ(said,
            "quizgate-admin: huge.gift:1: a line of more than 64 KiB: more than any screen "
            "can show (25 lines of 80 columns)\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(dir.read(kQuestionBankFile), bank);
  EXPECT_EQ(dir.read(kAnswerKeyFile), key);
#endif
}

// check's findings each name their file, and their line where they have one; nothing but
// the settings file's own findings has a line.
TEST(LabCheck, EachFindingNamesItsFileAndLine) {
  TempDir lab;
  std::string good_bank = harness::bank_of(20, [](int q) { return "Q" + std::to_string(q); });
  harness::write_lab(lab, good_bank, harness::key_of(12, [](int q) { return 1 + q % 4; }));
  unlink(lab.file(kPasswordFile).c_str());
  lab.write("quizgate.conf", "# settings\ncolour = red\ntrue_false = Wahr\n");
  std::string conf = lab.file("quizgate.conf");
  LabCheck check = check_lab(lab.path(), conf, "", std::nullopt);
  const Finding expected[] = {
      {0, "12 entries; a test needs at least 15", kAnswerKeyFile},
      {0, "more texts than the key's 12 entries", kQuestionBankFile},
      {0, "cannot open", kPasswordFile},
      {2, "unknown setting 'colour'", conf},
      {0, "no instructor_password", conf},
      {0, "true_false: \"Wahr\" is not two words around a /", conf},
  };
  std::string all;
  for (const Finding& f : check.findings)
    all += f.file + ":" + std::to_string(f.line) + ": " + f.message + "\n";
  ASSERT_EQ(check.findings.size(), std::size(expected)) << all;
  for (size_t k = 0; k < std::size(expected); ++k) {
    SCOPED_TRACE(expected[k].message);
    EXPECT_EQ(check.findings[k].file, expected[k].file);
    EXPECT_EQ(check.findings[k].line, expected[k].line);
    EXPECT_EQ(check.findings[k].message.rfind(expected[k].message, 0), 0u) << all;
  }
  EXPECT_EQ(check.summary.rfind("12 questions; right answers ", 0), 0u) << check.summary;
}

// check says how each start draws its questions: by the clock unless the settings file
// says kernel, and by the clock, reported, for a value it does not know.
TEST(LabCheck, SaysWhichDrawTheLabUses) {
  TempDir lab;
  struct Case {
    const char* settings;  // "" for no file
    const char* draw;
    bool reported;
  };
  const Case cases[] = {
      {"", "by the clock's second: students who start within the same second get the same test",
       false},
      {"question_draw = clock\n", "by the clock's second", false},
      {"question_draw = kernel\n", "from the kernel's random source (question_draw = kernel)",
       false},
      {"question_draw = urandom\n", "by the clock's second", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    std::string conf = lab.file("quizgate.conf");
    unlink(conf.c_str());
    if (*c.settings) lab.write("quizgate.conf", c.settings);
    LabCheck check = check_lab(lab.path(), conf, "", std::nullopt);
    EXPECT_EQ(check.draw.rfind("each start draws its questions ", 0), 0u) << check.draw;
    EXPECT_NE(check.draw.find(c.draw), std::string::npos) << check.draw;
    bool reported = false;
    for (const Finding& f : check.findings)
      reported = reported || f.message.find("question_draw: unknown value") != std::string::npos;
    EXPECT_EQ(reported, c.reported);
  }
}

// A question no screen could show: a source's line of more than 64 KiB is refused at its
// line by build (which writes nothing) and show; a bank's text of more than 64 KiB by every
// command that reads the bank, naming the question.
TEST_F(AdminCommand, AQuestionNoScreenCouldShowIsRefusedWithItsPlace) {
  const auto kMax = static_cast<size_t>(kMaxSourceLine);
  std::string huge(kMax + 1, 'x');
  dir.write("long.txt", harness::aiken(2) + "What is " + huge + "?\nA. a\nB. b\nC. c\nD. d\n" +
                            "ANSWER: A\n\n" + harness::aiken(15));
  dir.write("long.gift", "// a test\n\n::Q1:: " + huge + " {=a ~b ~c ~d}\n\n" + harness::gift(15));
  std::string message = ": a line of more than 64 KiB: more than any screen can show";
  for (const char* source : {"long.txt", "long.gift"}) {
    SCOPED_TRACE(source);
    int line =
        std::string(source) == "long.txt" ? source_lines(harness::aiken(2)).back().number + 1 : 3;
    std::string where = "quizgate-admin: " + std::string(source) + ":" + std::to_string(line);
    EXPECT_EQ(admin(std::string("build ") + source).find(where + message), 0u);
    EXPECT_EQ(status, 1);
    EXPECT_NE(access(dir.file(kQuestionBankFile).c_str(), F_OK), 0);
    EXPECT_NE(access(dir.file(kAnswerKeyFile).c_str(), F_OK), 0);
    EXPECT_EQ(admin(std::string("show 1 ") + source).find(where + message), 0u);
    EXPECT_EQ(status, 1);
  }
  // A text of the most a bank takes is shown; a byte more is refused.
  for (size_t extra : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(extra);
    std::string text(static_cast<size_t>(kMaxTextBytes) + extra, 'y');
    harness::write_lab(
        dir,
        harness::bank_of(
            16, [&](int q) { return q == 16  ? text
                                    : q == 9 ? text
                                             : "Q" + std::to_string(q); }),
        harness::key_of(16, [](int q) { return 1 + q % 4; }));
    for (const char* command : {"show 9", "show 1", "list", "export", "check"}) {
      SCOPED_TRACE(command);
      std::string out = admin(command);
      std::string refusal = "quizgate-admin: system.scr: question 9: a text of more than 64 KiB";
      EXPECT_EQ(out.find(refusal) != std::string::npos, extra == 1) << out.substr(0, 300);
      if (extra == 1) {
        EXPECT_EQ(status, 1);
      }
    }
  }
}

TEST_F(AdminCommand, CheckFindsAMissingOrForeignPasswordFile) {
  write_small_lab();
  unlink(dir.file(kPasswordFile).c_str());
  EXPECT_NE(admin("check").find("system.cfg: cannot open"), std::string::npos);
  EXPECT_EQ(status, 1);
  dir.write(kPasswordFile, "abcdef");
  EXPECT_NE(admin("check").find("system.cfg: not the layout the program writes (6 bytes)"),
            std::string::npos);
}

struct PasswordEntry {
  std::string name;
  std::string input;
  const char* message;  // nullptr: accepted
  friend void PrintTo(const PasswordEntry& c, std::ostream* os) { *os << c.name; }
};

using UserPassword = WithRows<AdminCommand, PasswordEntry>;

TEST_P(UserPassword, RefusesWhatTheFileCannotHold) {
  const PasswordEntry& c = GetParam();
  std::string out = admin("user-password", c.input);
  if (c.message == nullptr) {
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(read_password(dir.file(kPasswordFile)), (Password{0, 'L', 'a', 'b', '-', '4', '2'}));
  } else {
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(access(dir.file(kPasswordFile).c_str(), F_OK), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    AdminCommand, UserPassword,
    ::testing::Values(
        PasswordEntry{"two agreeing entries", "Lab-42\nLab-42\n", nullptr},
        PasswordEntry{"entries that differ", "Lab-42\nLab-43\n", "the two entries differ"},
        PasswordEntry{"five bytes", "Lab-4\nLab-4\n", "six characters (bytes); this one has 5"},
        PasswordEntry{"seven bytes", "Lab-421\nLab-421\n", "this one has 7"},
        PasswordEntry{"a carriage return", "Lab\r42\nLab\r42\n", "could not hand it back"},
        PasswordEntry{"a Ctrl-Z",
                      "Lab\x1a"
                      "42\nLab\x1a"
                      "42\n",
                      "could not hand it back"},
        PasswordEntry{"one line only", "Lab-42\n", "no user password was given"},
        PasswordEntry{"six Cyrillic letters are twelve bytes without a code page",
                      "пароль\nпароль\n", "this one has 12"}),
    RowName());

TEST_F(AdminCommand, UserPasswordAtATerminalIsNotEchoed) {
  harness::Terminal term;
  term.start(harness::quizgate_in(dir, QUIZGATE_ADMIN_BIN) + " user-password", dir.path());
  ASSERT_TRUE(term.wait_text("New user password:")) << term.last_screen_text();
  term.type("Se-cr3");
  term.key("Enter");
  ASSERT_TRUE(term.wait_text("Repeat the user password:")) << term.last_screen_text();
  term.type("Se-cr3");
  term.key("Enter");
  EXPECT_EQ(term.wait_exit(), 0);
  EXPECT_EQ(term.screen().text().find("Se-cr3"), std::string::npos) << term.last_screen_text();
  EXPECT_EQ(term.stty_before(), term.stty_after());
  EXPECT_EQ(read_password(dir.file(kPasswordFile)), (Password{0, 'S', 'e', '-', 'c', 'r', '3'}));
}

// Runs the tool in this process against a settings file of the test's own, with input as
// its standard input.
int admin_with_settings(std::vector<std::string> args, const std::string& settings,
                        const std::string& input, const TempDir& dir) {
  dir.write(".stdin", input);
  int saved = dup(STDIN_FILENO);
  int in = open(dir.file(".stdin").c_str(), O_RDONLY);
  dup2(in, STDIN_FILENO);
  close(in);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  int status = admin_main(static_cast<int>(argv.size()), argv.data(), settings);
  dup2(saved, STDIN_FILENO);
  close(saved);
  return status;
}

TEST_F(AdminCommand, InstructorPasswordKeepsTheRestOfTheSettingsFile) {
  std::string conf = dir.file("etc/quizgate.conf");  // its directory is made too
  EXPECT_EQ(admin_with_settings({"instructor-password"}, conf, "T3ach!\nT3ach!\n", dir), 0);
  dir.write("etc/quizgate.conf", "# lab 3\n" + dir.read("etc/quizgate.conf") + "# end\n");
  EXPECT_EQ(admin_with_settings({"instructor-password"}, conf, "N3w-pw\nN3w-pw\n", dir), 0);
  std::string text = dir.read("etc/quizgate.conf");
  EXPECT_EQ(text.rfind("# lab 3\ninstructor_password = $y$", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 6), "# end\n");
  Settings s = parse_settings(text, nullptr);
  EXPECT_TRUE(is_instructor_password(s, "N3w-pw"));
  EXPECT_FALSE(is_instructor_password(s, "T3ach!"));
  EXPECT_EQ(admin_with_settings({"instructor-password"}, conf, "short\nshort\n", dir), 1);
  EXPECT_EQ(dir.read("etc/quizgate.conf"), text);
}

TEST_F(AdminCommand, CheckReadsTheSettingsFile) {
  write_small_lab();
  std::string err;
  struct Case {
    const char* name;
    std::string text;  // "-" for no file
    int status;
  };
  const Case cases[] = {
      {"a good file", "# c\ninstructor_password = " + hash_password("Xyz789", &err) + "\n", 0},
      {"no file", "-", 1},
      {"an unknown setting",
       "instructor_password = " + hash_password("Xyz789", &err) + "\ncolour = red\n", 1},
      {"a malformed line", "instructor_password = " + hash_password("Xyz789", &err) + "\nfoo\n", 1},
      {"no hash", "# nothing\n", 1},
      {"a legacy hash", "instructor_password = abJnggxhB/yWI\n", 1},
      {"a known code page",
       "instructor_password = " + hash_password("Xyz789", &err) + "\ncode_page = CP437\n", 0},
      {"an unknown code page",
       "instructor_password = " + hash_password("Xyz789", &err) + "\ncode_page = CP9999\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string conf = dir.file("quizgate.conf");
    unlink(conf.c_str());
    if (c.text != "-") dir.write("quizgate.conf", c.text);
    EXPECT_EQ(admin_with_settings({"--dir", dir.path(), "check"}, conf, "", dir), c.status);
  }
}

// quizgate-admin show draws the very screens quizgate draws: the same rows on an 80x25
// terminal, for the question screen and (with --review) the review screen, whatever the
// text's shape. Every question of the bank is the same, so that any drawn one is it.
struct ShowCase {
  std::string name;
  std::string text;  // as the bank holds it
  friend void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.name; }
};

using ShowIsTheStudentsScreen = WithRows<AdminCommand, ShowCase>;

std::vector<std::string> screen_rows(harness::Screen screen, int rows) {
  std::vector<std::string> out;
  for (int r = 0; r < rows; ++r) out.push_back(screen.row(r));
  return out;
}

// The rows of `quizgate-admin show 1 [--review]` in dir, drawn on a terminal tall enough
// that the line after the screen scrolls nothing away.
std::vector<std::string> show_rows(const TempDir& dir, const std::string& options) {
  harness::Terminal t(80, 60);
  t.start(harness::cd_into(dir) + "exec " + shell_quote(QUIZGATE_ADMIN_BIN) + " show 1" + options,
          dir.path());
  EXPECT_EQ(t.wait_exit(), 0);
  harness::Screen screen = t.screen();
  std::vector<std::string> rows;
  for (int r = 0; r < 60 && screen.row(r).rfind("--- question 1 of 15", 0) != 0; ++r)
    rows.push_back(screen.row(r));
  // What a 25-row screen keeps of it: the last 25 rows, then the blank rest.
  if (rows.size() > 25) rows.erase(rows.begin(), rows.end() - 25);
  rows.resize(25);
  return rows;
}

TEST_P(ShowIsTheStudentsScreen, RowForRow) {
  const ShowCase& c = GetParam();
  harness::write_lab(dir, harness::bank_of(15, [&](int) { return c.text; }),
                     harness::key_of(15, [](int) { return 2; }));
  std::vector<std::string> shown = show_rows(dir, ""), reviewed = show_rows(dir, " --review");

  harness::Terminal t;
  t.start(harness::quizgate_in(dir), dir.path());
  ASSERT_TRUE(t.wait_text("Enter Password"));
  t.type(harness::kUser);
  ASSERT_TRUE(t.wait_text("Your choice is answer #")) << t.last_screen_text();
  EXPECT_EQ(screen_rows(t.screen(), 25), shown);
  // Every screen is the same, so the answers go in at once, as typed ahead.
  for (int n = 1; n <= 15; ++n) t.type("2\n");
  ASSERT_TRUE(t.wait_text("(y/n)")) << t.last_screen_text();
  t.type("y");
  ASSERT_TRUE(t.wait_text("Press <Enter> to continue.")) << t.last_screen_text();
  // The review of the first question asked, numbered 1 as show numbers it.
  EXPECT_EQ(screen_rows(t.screen(), 25), reviewed);
}

std::string text_of_lines(int lines) {
  std::string text = "\n";
  for (int l = 1; l <= lines; ++l) text += "Line " + std::to_string(l) + " of the text\n";
  return text + "\n1. one\n2. two\n3. three\n4. four\n";
}

INSTANTIATE_TEST_SUITE_P(
    AdminCommand, ShowIsTheStudentsScreen,
    ::testing::Values(
        ShowCase{"short", "\nWhat is 2 + 2?\n\n1. 3\n2. 4\n3. 5\n4. 22\n"},
        ShowCase{"a line wider than the screen", "\n" + std::string(100, 'w') + " and " +
                                                     std::string(90, 'v') +
                                                     "\n\n1. one\n2. two\n3. three\n4. four\n"},
        ShowCase{"CR LF line ends", "\r\nOld lab question?\r\n1) a  2) b  3) c  4) d\r\n"},
        ShowCase{"tabs and blanks", "\n\tint x = 1;   // three blanks\n\n1. a\n2. b\n3. c\n4. d\n"},
        ShowCase{"taller than the screen", text_of_lines(30)},
        // An old lab's bank that sets the title, clears the screen, asks for a cursor
        // report and colours an option: stand-ins on both screens, and the same rows.
        ShowCase{"control bytes",
                 "\nTitle\x1b]0;owned\x07 cleared\x1b[2J\x1b[H asked\x1b[6n C1 "
                 "\xc2\x9b"
                 "2J\n\n1. a\x1b[31m red\n2. b\x7f\n3. c\n4. d\n"}),
    RowName());

// A question's screens scroll from one row more than the screen has: the finding comes
// exactly there, for each screen apart.
TEST_F(AdminCommand, ScrollingIsFoundAtItsBoundary) {
  // Counted by hand on the screens: a question of L text lines takes L + 10 rows asked (a
  // blank, the heading, the lines, a blank, four options, a blank, the two prompt lines) and
  // L + 11 reviewed (the heading, the lines, a blank, four options, a blank, the two answer
  // lines, a blank, the Enter prompt), so 15 and 14 lines are the most that fit 25 rows.
  const int fits_question = 15, fits_review = 14;
  struct Case {
    int lines;
    bool question_scrolls, review_scrolls;
  };
  const Case cases[] = {{fits_review, false, false},
                        {fits_review + 1, false, true},
                        {fits_question, false, true},
                        {fits_question + 1, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    harness::write_lab(dir,
                       harness::bank_of(15,
                                        [&](int q) {
                                          return q == 1 ? text_of_lines(c.lines)
                                                        : "\nQ" + std::to_string(q) + "\n";
                                        }),
                       harness::key_of(15, [](int q) { return 1 + q % 4; }));
    std::string out = admin("check");
    EXPECT_EQ(out.find("question 1: its question screen takes") != std::string::npos,
              c.question_scrolls)
        << out;
    EXPECT_EQ(out.find("question 1: its review screen takes") != std::string::npos,
              c.review_scrolls)
        << out;
    EXPECT_EQ(out.find("question 2: its"), std::string::npos) << out;
  }
}

// list: one line a question, numbered, with the right answer's letter and the first line
// of the text cut to the screen.
TEST_F(AdminCommand, ListGivesEachQuestionInALine) {
  harness::write_lab(
      dir,
      harness::bank_of(15,
                       [](int q) {
                         return q == 12 ? "\n\n" + std::string(120, 'x') + "\nsecond line\n"
                                        : "\nQuestion " + std::to_string(q) + "\nmore\n";
                       }),
      harness::key_of(15, [](int q) { return 1 + q % 4; }));
  std::string out = admin("list");
  EXPECT_EQ(status, 0);
  std::istringstream lines(out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 15u) << out;
  EXPECT_EQ(rows[0], " 1  B  Question 1");
  EXPECT_EQ(rows[3], " 4  A  Question 4");
  EXPECT_EQ(rows[11].substr(0, 7), "12  A  ");
  EXPECT_EQ(rows[11].size(), 79u);
  EXPECT_EQ(rows[11].substr(76), "...");
}

// list and show print a bank's text as the student's screen shows it: every control byte,
// raw or the character of a code page, as its stand-in; a code page's letter at that byte
// as the letter.
TEST_F(AdminCommand, ControlBytesShowAsStandIns) {
  const struct {
    const char* name;
    const char* code_page;  // the option, or ""
    std::string text;       // the first line of the text, as the bank holds it
    std::string shown;
  } cases[] = {
      {"no code page", "",
       "Title\x1b]0;owned\x07 cleared\x1b[2J\x1b[H asked\x1b[6n C1 \xc2\x9b"
       "2J tab\tdel\x7f",
       "Title?]0;owned? cleared?[2J?[H asked?[6n C1 ?2J tab\tdel?"},
      {"a code page whose 0x9b is a control", " --code-page ISO-8859-1",
       "C1 \x9b"
       "2J \x1b[2J caf\xe9",
       "C1 ?2J ?[2J café"},
      {"a code page whose 0x9b is a letter", " --code-page CP437", "5\x9b \x1b[2J\x07", "5¢ ?[2J?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::write_lab(
        dir,
        harness::bank_of(
            15, [&](int) { return "\n" + c.text + "\nmore\n\n1. a\x1b[31m\n2. b\n3. c\n4. d\n"; }),
        harness::key_of(15, [](int) { return 2; }));
    std::string listed = admin(std::string("list") + c.code_page);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(listed.substr(0, listed.find('\n')), " 1  B  " + c.shown);
    std::string shown = admin(std::string("show 1") + c.code_page);
    EXPECT_EQ(status, 0);
    EXPECT_NE(shown.find("\n" + c.shown + "\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n1. a?[31m\n"), std::string::npos) << shown;
    for (const std::string& out : {listed, shown}) {
      for (size_t i = 0; i < out.size(); ++i) {
        auto b = static_cast<unsigned char>(out[i]);
        bool c1 = b == 0xc2 && i + 1 < out.size() &&
                  static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(out[i + 1]) <= 0x9f;
        EXPECT_FALSE((b < 0x20 && b != '\n' && b != '\t') || b == 0x7f || c1)
            << "a control at " << i << ": " << ::testing::PrintToString(out);
      }
    }
  }
}

// A GIFT test written the usual way, the right answer first, is shuffled into a key that
// cannot be gamed; the same source builds the same bytes, its export builds them again,
// and --keep-order keeps the author's order.
TEST_F(AdminCommand, GiftOptionsAreShuffledByTheQuestion) {
  std::string source;
  for (int q = 1; q <= 400; ++q)
    source += "Question number " + std::to_string(q) + "? {=right" + std::to_string(q) +
              " ~wrong a ~wrong b ~wrong c}\n\n";
  dir.write("big.gift", source);
  std::string out = admin("build big.gift");
  ASSERT_EQ(status, 0) << out;
  std::string key = dir.read(kAnswerKeyFile), bank = dir.read(kQuestionBankFile);
  ASSERT_EQ(key.size(), 400u);
  for (char digit : {'1', '2', '3', '4'}) {
    SCOPED_TRACE(digit);
    auto count = std::count(key.begin(), key.end(), static_cast<char>(answer_code(digit)));
    EXPECT_GE(count, 400 * 15 / 100);
    EXPECT_LE(count, 400 * 35 / 100);
  }
  admin("build big.gift");
  EXPECT_EQ(dir.read(kQuestionBankFile), bank);
  TempDir again;
  harness::run(cd_into(dir) + shell_quote(QUIZGATE_ADMIN_BIN) + " export --format gift > " +
               shell_quote(again.file("exported.gift")));
  harness::run(cd_into(again) + shell_quote(QUIZGATE_ADMIN_BIN) + " build exported.gift", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(again.read(kQuestionBankFile), bank);
  EXPECT_EQ(again.read(kAnswerKeyFile), key);

  out = admin("build --keep-order big.gift");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dir.read(kAnswerKeyFile), std::string(400, static_cast<char>(answer_code('1'))));
  EXPECT_NE(out.find("400 of the 400 right answers (100%) are A"), std::string::npos) << out;
}

// A source of four-option questions builds the bytes it built before other kinds were
// asked: the sums taken then, for the sample and a GIFT and a Moodle XML file, in each order.
TEST(AdminEndToEnd, FourOptionSourcesBuildTheBytesTheyBuiltBefore) {
  std::string fixtures = std::string(QUIZGATE_SOURCE_DIR) + "/tests/fixtures/four-options/";
  std::ifstream sums(fixtures + "reference.sha256");
  int rows = 0;
  for (std::string line; std::getline(sums, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string sum, source, option, file;
    row >> sum >> source >> option >> file;
    SCOPED_TRACE(source + " " + option + " " + file);
    std::string path = source == "sample-cpp.txt"
                           ? std::string(QUIZGATE_SOURCE_DIR) + "/data/sample-cpp.txt"
                           : fixtures + source;
    TempDir lab;
    int status = -1;
    harness::run(shell_quote(QUIZGATE_ADMIN_BIN) + " -q --dir " + shell_quote(lab.path()) +
                     " build " + (option == "-" ? "" : option + " ") + shell_quote(path),
                 &status);
    ASSERT_EQ(status, 0);
    std::string built = harness::run("sha256sum < " + shell_quote(lab.file(file)));
    EXPECT_EQ(built.substr(0, 64), sum);
    ++rows;
  }
  EXPECT_EQ(rows, 16);
}

// A course's export of every kind: what one answer digit answers is asked, the rest passed
// over with a count of each kind at the end, named one by one when asked, refused under
// --strict; five options and more are cut to four only when chosen.
TEST_F(AdminCommand, BuildAsksWhatOneDigitAnswersAndPassesOverTheRest) {
  std::string course = harness::gift(14) +                          // questions on lines 4 to 30
                       "::Sun:: The sun is hot. {TRUE#no#yes}\n\n"  // 32
                       "::Two:: Two plus two? {=four =4}\n\n"       // 34
                       "::Many:: Which? {=a ~b ~c ~d ~e ~f}\n\n"    // 36
                       "::Essay:: Write. {}\n\n"                    // 38
                       "::Three:: Which? {=a ~b ~c}\n";             // 40
  dir.write("course.gift", course);
  std::string out = admin("build course.gift");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(dir.read(kAnswerKeyFile).size(), 16u);
  EXPECT_NE(out.find("course.gift: 3 questions passed over: 1 essay, 1 of five or more options, "
                     "1 short-answer; --list-passed-over names each"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("16 questions written"), std::string::npos) << out;

  out = admin("build --list-passed-over course.gift");
  EXPECT_EQ(status, 0) << out;
  for (const char* each :
       {"course.gift:34: \"Two\": passed over: a short-answer question",
        "course.gift:36: \"Many\": passed over: six options; build with --cut-to-four",
        "course.gift:38: \"Essay\": passed over: an essay question"})
    EXPECT_NE(out.find(each), std::string::npos) << each << "\n" << out;

  out = admin("build --strict course.gift");
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("course.gift:34: \"Two\": a short-answer question"), std::string::npos) << out;

  out = admin("build --cut-to-four course.gift");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(dir.read(kAnswerKeyFile).size(), 17u);
  EXPECT_NE(out.find("course.gift: 1 question of five or more options asked with four"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("2 questions passed over: 1 essay, 1 short-answer"), std::string::npos) << out;

  // The true-false question in the bank's words, its right answer true.
  admin("build --true-false 'Wahr / Falsch' course.gift");
  EXPECT_EQ(status, 0);
  out = admin("show 15");
  EXPECT_NE(out.find("1. Wahr"), std::string::npos) << out;
  EXPECT_NE(out.find("2. Falsch"), std::string::npos) << out;
  EXPECT_NE(out.find("right answer 1"), std::string::npos) << out;
  out = admin("build --true-false Wahr course.gift");
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("two words around a /"), std::string::npos) << out;
}

TEST_F(AdminCommand, BuildRefusesFewerThanATestToAskSayingWhatWasPassedOver) {
  dir.write("unit.gift", harness::gift(12) + "Pi? {#3.14}\n\nWrite. {}\n\nOr this. {}\n");
  std::string out = admin("build unit.gift");
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("unit.gift:32: 12 questions can be asked; a test needs at least 15 (3 "
                     "questions passed over: 2 essay, 1 numerical)"),
            std::string::npos)
      << out;
  EXPECT_EQ(harness::run("ls " + shell_quote(dir.path())).find("system.scr"), std::string::npos);
}

// The spread warning's advice, followed, removes it, and builds the same bytes each time.
TEST_F(AdminCommand, BuildSpreadsTheRightAnswersWhenAsked) {
  std::string questions;
  for (int q = 1; q <= 20; ++q)
    questions += "<question type=\"multichoice\"><name><text>Q" + std::to_string(q) +
                 "</text></name><questiontext><text>Question " + std::to_string(q) +
                 "?</text></questiontext><answer fraction=\"100\"><text>right</text></answer>"
                 "<answer fraction=\"0\"><text>w1</text></answer><answer fraction=\"0\"><text>w2"
                 "</text></answer>" +
                 (q % 2 ? "<answer fraction=\"0\"><text>w3</text></answer>" : "") + "</question>\n";
  dir.write("unit.xml", "<quiz>\n" + questions + "</quiz>\n");
  std::string out = admin("build unit.xml");
  EXPECT_NE(out.find("20 of the 20 right answers (100%) are A: a student who always answers A "
                     "does well; build with --spread"),
            std::string::npos)
      << out;
  out = admin("build --spread unit.xml");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  std::string key = dir.read(kAnswerKeyFile), bank = dir.read(kQuestionBankFile);
  admin("build --spread unit.xml");
  EXPECT_EQ(dir.read(kAnswerKeyFile), key);
  EXPECT_EQ(dir.read(kQuestionBankFile), bank);
  out = admin("check");
  EXPECT_NE(out.find("right answers A 30%, B 30%, C 30%, D 10%"), std::string::npos) << out;
  EXPECT_EQ(out.find("does well"), std::string::npos) << out;
  EXPECT_EQ(admin("build --spread --keep-order unit.xml").find("usage:"), 0u);
}

// The lines of the README block that starts at the marker "<!-- first-test: NAME -->",
// without the block's indentation.
std::vector<std::string> readme_block(const std::string& name) {
  std::ifstream f(std::string(QUIZGATE_SOURCE_DIR) + "/README.md");
  std::vector<std::string> lines;
  bool inside = false;
  for (std::string line; std::getline(f, line);) {
    if (line == "<!-- first-test: " + name + " -->") {
      inside = true;
    } else if (inside && line == "<!-- end -->") {
      return lines;
    } else if (inside) {
      lines.push_back(line.substr(std::min<size_t>(4, line.size())));
    }
  }
  ADD_FAILURE() << "README.md has no whole block " << name;
  return lines;
}

// What the README tells a new instructor to do, done as it stands there, so that it
// cannot go stale: its example test (filled up to the least a test needs) and each
// command, every one succeeding.
TEST(AdminEndToEnd, TheReadmesFirstTestWorksAsWritten) {
  TempDir lab;
  std::string example;
  for (const std::string& line : readme_block("week1.txt")) example += line + "\n";
  ASSERT_NE(example.find("ANSWER: A"), std::string::npos) << example;
  std::string rest = aiken(15);
  lab.write("week1.txt", example + "\n" + rest.substr(rest.find("Question 3?")));
  std::vector<std::string> commands = readme_block("commands");
  ASSERT_GE(commands.size(), 5u);
  for (std::string command : commands) {
    SCOPED_TRACE(command);
    size_t at = command.find("quizgate-admin");
    ASSERT_NE(at, std::string::npos);
    command.replace(at, std::string("quizgate-admin").size(), shell_quote(QUIZGATE_ADMIN_BIN));
    int status = -1;
    std::string out = harness::run(cd_into(lab) + command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    if (command.find(" show 2") != std::string::npos) {
      EXPECT_NE(out.find("What does 7 % 3 evaluate to in C++?"), std::string::npos) << out;
    }
  }
  EXPECT_EQ(read_password(lab.file(kPasswordFile)), password_from("Lab-42"));
}

TEST(AdminEndToEnd, SampleBuiltPasswordSetAndATestTaken) {
  TempDir lab;
  int status = -1;
  std::string admin = shell_quote(QUIZGATE_ADMIN_BIN) + " --dir " + shell_quote(lab.path());
  harness::run(
      admin + " build " + shell_quote(std::string(QUIZGATE_SOURCE_DIR) + "/data/sample-cpp.txt"),
      &status);
  ASSERT_EQ(status, 0);
  harness::run("printf 'stud01\\nstud01\\n' | " + admin + " user-password", &status);
  ASSERT_EQ(status, 0);
  harness::Terminal term;
  term.start(harness::quizgate_in(lab), lab.path());
  ASSERT_TRUE(term.wait_text("Enter Password"));
  term.type("stud01");
  for (int n = 1; n <= 15; ++n) {
    ASSERT_TRUE(harness::wait_question(term, n)) << term.last_screen_text();
    harness::Screen s = term.screen();
    EXPECT_EQ(s.row(2), "");
    EXPECT_NE(s.text().find("\n1. "), std::string::npos);
    EXPECT_NE(s.text().find("\n4. "), std::string::npos);
    term.type("3");
    term.key("Enter");
  }
  ASSERT_TRUE(term.wait_text("Do you want to review the test?(y/n)")) << term.last_screen_text();
  EXPECT_TRUE(
      std::regex_search(term.screen().row(0),
                        std::regex("^You have answered \\d+ questions out of 15 correctly\\.$")));
  term.type("n");
  EXPECT_EQ(term.wait_exit(), 0);
}

}  // namespace
}  // namespace quizgate
