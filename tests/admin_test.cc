// The instructor's tool: a bank's text laid out and read back, then the commands as a user
// runs them.
#include "admin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "answer_key.h"
#include "lab.h"
#include "password_file.h"
#include "question_bank.h"
#include "settings.h"
#include "source.h"
#include "terminal.h"

namespace quizgate {
namespace {

using harness::in_dir;
using harness::RowName;
using harness::shell_quote;
using harness::TempDir;
using harness::WithRows;

// n well-formed Aiken questions.
std::string aiken(int n, const std::string& line_end = "\n") {
  std::string s;
  for (int q = 1; q <= n; ++q) {
    s += "Question " + std::to_string(q) + "?" + line_end;
    for (char l : {'A', 'B', 'C', 'D'}) s += std::string(1, l) + ". option " + l + line_end;
    s += "ANSWER: " + std::string(1, static_cast<char>('A' + q % 4)) + line_end + line_end;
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
        in_dir(dir) + shell_quote(QUIZGATE_ADMIN_BIN) + " " + args + " < .input 2>&1", &status);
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

TEST_F(AdminCommand, BuildReportsFileAndLine) {
  dir.write("broken.txt", "What?\nA. a\nB. b\nC. c\nANSWER: A\n" + aiken(15));
  EXPECT_EQ(admin("build broken.txt"),
            "quizgate-admin: broken.txt:5: three options; a question needs four\n");
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(harness::run("ls " + shell_quote(dir.path())).find("system.scr") !=
               std::string::npos);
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

TEST_P(BuildExportBuild, IsByteForByte) {
  const RoundTrip& c = GetParam();
  TempDir a, b;
  a.write(c.file, c.source);
  harness::run(in_dir(a) + shell_quote(QUIZGATE_ADMIN_BIN) + " build " + c.file + " && " +
                   shell_quote(QUIZGATE_ADMIN_BIN) + " export > " +
                   shell_quote(b.file("exported.txt")),
               &status);
  ASSERT_EQ(status, 0);
  harness::run(in_dir(b) + shell_quote(QUIZGATE_ADMIN_BIN) + " build exported.txt", &status);
  ASSERT_EQ(status, 0) << b.read("exported.txt");
  EXPECT_EQ(a.read(kQuestionBankFile), b.read(kQuestionBankFile));
  EXPECT_EQ(a.read(kAnswerKeyFile), b.read(kAnswerKeyFile));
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
        RoundTrip{"long-line", "long-line.txt",
                  aiken(14) + std::string(5000, 'w') + " " + std::string(3000, 'v') +
                      "\nA. a\nB. b\nC. c\nD. d\nANSWER: A\n"}),
    RowName());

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
  };
}

INSTANTIATE_TEST_SUITE_P(AdminCommand, Check, ::testing::ValuesIn(check_cases()), RowName());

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
