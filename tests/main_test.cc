// The student's program end to end: piped keys for the gate's decisions, and a real
// terminal for the screens, the colours and the terminal's state.
#include "main.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "answer_key.h"
#include "password_file.h"
#include "question_bank.h"
#include "terminal.h"

namespace quizgate {
namespace {

using harness::Screen;
using harness::shell_quote;
using harness::TempDir;
using harness::Terminal;

const std::string kUser = "abc123";
const std::string kInstructor = TEST_INSTRUCTOR_PASSWORD;

Password make(std::string_view six) {
  Password p{};
  for (int i = 1; i <= kPasswordLength; ++i)
    p[i] = static_cast<unsigned char>(six[static_cast<size_t>(i - 1)]);
  return p;
}

// The right answer of question q in the made-up banks.
int right_answer(int q) {
  return q % 4 + 1;
}

// A bank of kolvo questions whose texts name their number and their right answer, its key
// of key_entries codes, and the user password.
void make_test(const TempDir& dir, int kolvo, int key_entries = -1) {
  std::string bank, key;
  for (int q = 1; q <= kolvo; ++q) {
    bank += "\r\nBank question " + std::to_string(q) + " (key " + std::to_string(right_answer(q)) +
            ")\r\n1) one\r\n2) two\r\n3) three\r\n4) four\r\n" +
            std::string(1, static_cast<char>(kSeparator));
  }
  if (key_entries < 0) key_entries = kolvo;
  for (int q = 1; q <= key_entries; ++q)
    key.push_back(static_cast<char>(answer_code(static_cast<char>('0' + right_answer(q)))));
  dir.write(kQuestionBankFile, bank);
  dir.write(kAnswerKeyFile, key);
  std::string err;
  ASSERT_TRUE(write_password(dir.file(kPasswordFile), make(kUser), &err)) << err;
}

std::string quizgate_in(const TempDir& dir) {
  return "cd " + shell_quote(dir.path()) + " && exec " + shell_quote(QUIZGATE_BIN);
}

// Runs quizgate with keys as its standard input; its output and exit status.
std::string run_piped(const TempDir& dir, const std::string& keys, int* status) {
  dir.write("keys", keys);
  return harness::run(quizgate_in(dir) + " < keys", status);
}

TEST(Gate, DecidesOnSixKeys) {
  struct Case {
    const char* name;
    std::string stored;  // the user password in the file; "" for no file
    std::string keys;
    const char* expect;
  };
  const Case cases[] = {
      {"the user's password starts the test", kUser, kUser, "Question #1"},
      {"a wrong password is refused", kUser, "abc124x", "\nInvalid Password\n"},
      {"case matters", kUser, "ABC123x", "\nInvalid Password\n"},
      {"the instructor's password changes the user's", kUser, kInstructor,
       "\nType The New User Password\n"},
      {"the instructor wins over an equal user password", kInstructor, kInstructor,
       "Type The New User Password"},
      {"a seventh key is not waited for", kUser, kUser + "zzz", "Question #1"},
      {"a missing password file matches no student", "", "\xff\xff\xff\xff\xff\xffx",
       "Invalid Password"},
      {"a missing password file still lets the instructor in", "", kInstructor,
       "Type The New User Password"},
      {"five keys and the end of input end quietly", kUser, "abc12", "\nEnter Password\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_test(dir, 20);
    if (c.stored.empty()) {
      unlink(dir.file(kPasswordFile).c_str());
    } else {
      std::string err;
      ASSERT_TRUE(write_password(dir.file(kPasswordFile), make(c.stored), &err));
    }
    int status = -1;
    std::string out = run_piped(dir, c.keys, &status);
    EXPECT_NE(out.find(c.expect), std::string::npos) << out;
    EXPECT_EQ(out.rfind("\nEnter Password\n", 0), 0u) << out;
    EXPECT_EQ(status, 0);
  }
}

TEST(Gate, RefusesArguments) {
  int status = -1;
  harness::run(std::string(QUIZGATE_BIN) + " extra 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
}

TEST(PasswordChange, WritesTheNewPasswordAfterAgreeingEntries) {
  TempDir dir;
  make_test(dir, 20);
  int status = -1;
  // A mismatch, then an entry with Enter (13) in it, which the file could not hand back,
  // then an agreeing pair.
  std::string out = run_piped(
      dir, kInstructor + "new111" + "new112" + "ne\rw11" + "ne\rw11" + "new111new111", &status);
  EXPECT_EQ(status, 0);
  size_t asked = 0;
  for (size_t at = 0; (at = out.find("Type The New User Password", at)) != std::string::npos; ++at)
    ++asked;
  EXPECT_EQ(asked, 3u) << out;
  EXPECT_EQ(read_password(dir.file(kPasswordFile)), make("new111"));
  EXPECT_EQ(dir.read(kPasswordFile).size(), 240u);
}

TEST(PasswordChange, FailedWriteKeepsTheOldFileAndFails) {
  TempDir dir;
  make_test(dir, 20);
  std::string before = dir.read(kPasswordFile);
  dir.write("keys", kInstructor + "new111new111x");
  int status = -1;
  // A file-size limit below the file's 240 bytes, with SIGXFSZ ignored so the program
  // lives to report it.
  std::string out =
      harness::run("cd " + shell_quote(dir.path()) + " && trap '' XFSZ && ulimit -f 0 && " +
                       shell_quote(QUIZGATE_BIN) + " < keys",
                   &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("The password was not changed: cannot write system.cfg"), std::string::npos)
      << out;
  EXPECT_EQ(dir.read(kPasswordFile), before);
  EXPECT_EQ(harness::run("ls -A " + shell_quote(dir.path()) + " | grep -c tmp- || true"), "0\n");
}

// A student at a terminal.
class Session : public ::testing::Test {
 protected:
  TempDir dir;
  Terminal term;

  void start(const std::string& env = "") { term.start(env + quizgate_in(dir), dir.path()); }

  void enter_password(const std::string& six) {
    ASSERT_TRUE(term.wait_text("Enter Password")) << term.last_screen_text();
    term.type(six);
  }

  // The right answer shown in the question on the screen.
  int key_on_screen() {
    std::smatch m;
    std::string text = term.screen().text();
    if (!std::regex_search(text, m, std::regex("\\(key (\\d)\\)"))) return 0;
    return m[1].str()[0] - '0';
  }

  bool wait_question(int n) {
    std::string heading = " Question #" + std::to_string(n) + "\n";
    return term.wait_for([&](const Screen& s) {
      return s.row(1).rfind(heading.substr(0, heading.size() - 1), 0) == 0 &&
             s.contains("\nChoose the answer:\nYour choice is answer #");
    });
  }

  // Answers the fifteen questions, the first `right` of them correctly.
  void answer(int right) {
    for (int n = 1; n <= 15; ++n) {
      ASSERT_TRUE(wait_question(n)) << term.last_screen_text();
      int key = key_on_screen();
      ASSERT_GE(key, 1);
      int given = n <= right ? key : key % 4 + 1;
      term.type(std::to_string(given));
      term.key("Enter");
    }
  }

  void expect_terminal_restored() {
    EXPECT_FALSE(term.stty_before().empty());
    EXPECT_EQ(term.stty_before(), term.stty_after());
  }
};

TEST_F(Session, PasswordIsTypedWithoutEchoAndRefused) {
  make_test(dir, 20);
  start();
  enter_password("abc");
  ASSERT_TRUE(term.wait_for([&](const Screen& s) { return s.row(1) == "Enter Password"; }));
  term.type("12X");
  ASSERT_TRUE(term.wait_text("Invalid Password")) << term.last_screen_text();
  Screen s = term.screen();
  EXPECT_EQ(s.row(0), "");
  EXPECT_EQ(s.row(1), "Enter Password");
  EXPECT_EQ(s.row(3), "Invalid Password");
  EXPECT_EQ(s.text().find("abc"), std::string::npos);
  EXPECT_TRUE(term.running());  // the refusal waits for a key
  term.key("Enter");
  EXPECT_EQ(term.wait_exit(), 0);
  EXPECT_TRUE(term.screen().contains("Invalid Password"));  // not cleared at the end
  expect_terminal_restored();
}

TEST_F(Session, InstructorChangesThePasswordAfterAMismatch) {
  make_test(dir, 20);
  start();
  enter_password(kInstructor);
  ASSERT_TRUE(term.wait_text("Type The New User Password")) << term.last_screen_text();
  term.type("Lab-42");
  ASSERT_TRUE(term.wait_text("Verify The Password"));
  term.type("Lab-43");
  // Asked again from a cleared screen, with no message.
  ASSERT_TRUE(term.wait_for([&](const Screen& s) {
    return !s.contains("Verify") && s.row(1) == "Type The New User Password";
  })) << term.last_screen_text();
  term.type("Lab-42");
  ASSERT_TRUE(term.wait_text("Verify The Password"));
  term.type("Lab-42");
  EXPECT_EQ(term.wait_exit(), 0);
  EXPECT_EQ(read_password(dir.file(kPasswordFile)), make("Lab-42"));
  expect_terminal_restored();
}

TEST_F(Session, SatisfactoryWithNineRightAnswersAndTheReview) {
  make_test(dir, 20);
  start();
  enter_password(kUser);
  answer(9);
  ASSERT_TRUE(term.wait_text("Do you want to review the test?(y/n)")) << term.last_screen_text();
  Screen s = term.screen();
  EXPECT_EQ(s.row(0), "You have answered 9 questions out of 15 correctly.");
  EXPECT_EQ(s.row(2), "Your results are satisfactory.");
  EXPECT_EQ(s.row(4), "Do you want to review the test?(y/n)");
  // Only lower-case y and n are taken.
  term.type("Y");
  term.type("N");
  term.type("x");
  term.type("y");
  for (int n = 1; n <= 15; ++n) {
    std::string heading = " Question #" + std::to_string(n);
    ASSERT_TRUE(term.wait_for([&](const Screen& sc) {
      return sc.row(0) == heading && sc.contains("Press <Enter> to continue.");
    })) << n
        << "\n"
        << term.last_screen_text();
    int key = key_on_screen();
    int given = n <= 9 ? key : key % 4 + 1;
    Screen r = term.screen();
    EXPECT_TRUE(r.contains("\nYour answer is #" + std::to_string(given) +
                           ".\nThe correct answer is #" + std::to_string(key) +
                           ".\n\nPress <Enter> to continue."))
        << r.text();
    term.key("Enter");
  }
  EXPECT_EQ(term.wait_exit(), 0);
  EXPECT_TRUE(term.screen().contains("Press <Enter> to continue."));
  expect_terminal_restored();
}

TEST_F(Session, NotSatisfactoryWithEightAndTheResultsStayInBlue) {
  make_test(dir, 15);
  start();
  enter_password(kUser);
  answer(8);
  ASSERT_TRUE(term.wait_text("Do you want to review the test?(y/n)")) << term.last_screen_text();
  Screen s = term.screen();
  EXPECT_EQ(s.row(0), "You have answered 8 questions out of 15 correctly.");
  EXPECT_EQ(s.row(2), "Your results are not satisfactory.");
  term.type("n");
  EXPECT_EQ(term.wait_exit(), 0);
  Screen last = term.screen();
  EXPECT_EQ(last.row(0), "You have answered 8 questions out of 15 correctly.");
  EXPECT_EQ(last.cells[0][0].bg, 4);
  expect_terminal_restored();
}

TEST_F(Session, AnswersOutsideOneToFourAndTheTwoCharacterRule) {
  make_test(dir, 15);
  start();
  enter_password(kUser);
  ASSERT_TRUE(wait_question(1));
  term.type("5");
  term.key("Enter");  // rejected: question 1 again
  ASSERT_TRUE(wait_question(1));
  term.type("23");
  term.key("Enter");  // 2 answers question 1, 3 is thrown away, Enter answers question 2
  ASSERT_TRUE(wait_question(2));
  term.type("4");
  term.key("Enter");  // the 4 is the rejected attempt's second character
  term.key("Enter");  // the Enter left over was rejected too; this line is its second
  term.type("3");
  term.key("Enter");  // question 2: 3
  ASSERT_TRUE(wait_question(3)) << term.last_screen_text();
  for (int n = 3; n <= 15; ++n) {
    ASSERT_TRUE(wait_question(n));
    term.type("1");
    term.key("Enter");
  }
  ASSERT_TRUE(term.wait_text("(y/n)"));
  term.type("y");
  ASSERT_TRUE(term.wait_for([&](const Screen& s) { return s.row(0) == " Question #1"; }));
  EXPECT_TRUE(term.screen().contains("Your answer is #2."));
  // One character of line input per review screen: "abc" and Enter pass four screens.
  term.type("abc");
  term.key("Enter");
  ASSERT_TRUE(term.wait_for([&](const Screen& s) { return s.row(0) == " Question #5"; }))
      << term.last_screen_text();
}

TEST_F(Session, QuestionScreensAreBrightWhiteOnBlueEverywhere) {
  for (const char* terminal : {"screen", "tmux-256color"}) {
    SCOPED_TRACE(terminal);
    TempDir d;
    make_test(d, 15);
    Terminal t;
    t.start(std::string("TERM=") + terminal + " " + quizgate_in(d), d.path());
    ASSERT_TRUE(t.wait_text("Enter Password"));
    // The password screen keeps the colours the terminal had.
    EXPECT_EQ(t.screen().cells[1][0].bg, -1);
    t.type(kUser);
    ASSERT_TRUE(t.wait_text("Your choice is answer #")) << t.last_screen_text();
    Screen s = t.screen();
    ASSERT_EQ(s.cells.size(), 25u);
    for (const auto& row : s.cells) {
      ASSERT_EQ(row.size(), 80u);
      for (const auto& cell : row) {
        ASSERT_EQ(cell.bg, 4) << s.text();
        if (cell.ch != " ") {
          EXPECT_TRUE(cell.fg == 15 || (cell.fg == 7 && cell.bold)) << cell.ch;
        }
      }
    }
  }
}

TEST_F(Session, DatabaseErrorForAShortKeyAShortBankOrAMissingFile) {
  struct Case {
    const char* name;
    int kolvo, key_entries;
    const char* remove;
  };
  const Case cases[] = {
      {"fourteen key entries", 14, 14, nullptr},
      {"a bank shorter than its key", 10, 20, nullptr},
      {"no bank", 20, 20, kQuestionBankFile},
      {"no key", 20, 20, kAnswerKeyFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    make_test(d, c.kolvo, c.key_entries);
    if (c.remove) unlink(d.file(c.remove).c_str());
    Terminal t;
    t.start(quizgate_in(d), d.path());
    ASSERT_TRUE(t.wait_text("Enter Password"));
    t.type(kUser);
    ASSERT_TRUE(t.wait_text("Database error.")) << t.last_screen_text();
    Screen s = t.screen();
    EXPECT_EQ(s.row(0), "Database error. You have to consult with the instructor.");
    EXPECT_EQ(s.cells[0][0].bg, -1);  // still the start-up colours
    EXPECT_EQ(s.row(1), "");
    t.key("Space");
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(t.stty_before(), t.stty_after());
  }
}

TEST_F(Session, BankOfMoreThan200Questions) {
  make_test(dir, 450);
  start();
  enter_password(kUser);
  answer(15);
  ASSERT_TRUE(term.wait_text("You have answered 15 questions out of 15 correctly."))
      << term.last_screen_text();
  term.type("n");
  EXPECT_EQ(term.wait_exit(), 0);
}

TEST_F(Session, TerminalIsRestoredOnEveryWayOut) {
  struct Case {
    const char* name;
    bool line_input;  // at a question, else at the password screen
    int signal;       // sent to the program, or 0 for Ctrl-C typed
    int status;
  };
  const Case cases[] = {
      {"SIGTERM at the password", false, SIGTERM, 128 + SIGTERM},
      {"SIGHUP at the password", false, SIGHUP, 128 + SIGHUP},
      {"SIGTERM at a question", true, SIGTERM, 128 + SIGTERM},
      {"SIGHUP at a question", true, SIGHUP, 128 + SIGHUP},
      {"Ctrl-C at a question", true, 0, 128 + SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    make_test(d, 15);
    Terminal t;
    t.start(quizgate_in(d), d.path());
    ASSERT_TRUE(t.wait_text("Enter Password"));
    if (c.line_input) {
      t.type(kUser);
      ASSERT_TRUE(t.wait_text("Your choice is answer #"));
      t.type("12");  // half a line, being edited
    } else {
      t.type("ab");
    }
    if (c.signal)
      t.signal(c.signal);
    else
      t.key("C-c");
    EXPECT_EQ(t.wait_exit(), c.status);
    EXPECT_EQ(t.stty_before(), t.stty_after());
    std::string before = password_file_bytes(make(kUser));
    EXPECT_EQ(d.read(kPasswordFile), before);
  }
}

TEST_F(Session, CtrlCIsAKeyAtThePassword) {
  make_test(dir, 15);
  start();
  enter_password("");
  term.key("C-c");
  term.key("C-z");
  term.type("abcd");
  ASSERT_TRUE(term.wait_text("Invalid Password")) << term.last_screen_text();
  term.key("Enter");
  EXPECT_EQ(term.wait_exit(), 0);
  expect_terminal_restored();
}

}  // namespace
}  // namespace quizgate
