// The student's program end to end: piped keys for the gate's decisions, and a real
// terminal for the screens, the colours and the terminal's state.
#include "student.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "answer_key.h"
#include "catalog.h"
#include "codepage.h"
#include "harness.h"
#include "key_and_bank.h"
#include "key_and_bank_writer.h"
#include "password_file.h"
#include "question_bank.h"
#include "settings.h"
#include "settings_writer.h"
#include "terminal.h"
#include "text.h"

namespace quizgate {
namespace {

using harness::cd_into;
using harness::key_on_screen;
using harness::kInstructor;
using harness::kUser;
using harness::quizgate_in;
using harness::RowName;
using harness::Screen;
using harness::shell_quote;
using harness::TempDir;
using harness::temporaries;
using harness::Terminal;
using harness::wait_question;
using harness::WithRows;

// The right answer of question q in the made-up banks.
int right_answer(int q) {
  return q % 4 + 1;
}

// A bank of question_count questions whose texts name their number and their right answer, its key
// of key_entries codes, and the user password.
void make_test(const TempDir& dir, int question_count, int key_entries = -1, bool compact = false) {
  std::string bank = harness::bank_of(question_count, [compact](int q) {
    if (compact)  // one line, for small screens
      return " Q" + std::to_string(q) + " 1) a 2) b 3) c 4) d";
    return "\r\nBank question " + std::to_string(q) + " (key " + std::to_string(right_answer(q)) +
           ")\r\n1) one\r\n2) two\r\n3) three\r\n4) four\r\n";
  });
  harness::write_lab(dir, bank,
                     harness::key_of(key_entries < 0 ? question_count : key_entries, right_answer));
}

// Runs quizgate with keys as its standard input; its output and exit status.
std::string run_piped(const TempDir& dir, const std::string& keys, int* status) {
  dir.write("keys", keys);
  return harness::run(quizgate_in(dir) + " < keys", status);
}

struct GateCase {
  std::string name;
  std::string stored;  // the user password in the file; "" for no file
  std::string keys;
  const char* expect;
  friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
};

class Gate : public ::testing::TestWithParam<GateCase> {};

TEST_P(Gate, DecidesOnSixKeys) {
  const GateCase& c = GetParam();
  TempDir dir;
  make_test(dir, 20);
  if (c.stored.empty()) {
    unlink(dir.file(kPasswordFile).c_str());
  } else {
    std::string err;
    ASSERT_TRUE(write_password(dir.file(kPasswordFile), password_from(c.stored), &err));
  }
  int status = -1;
  std::string out = run_piped(dir, c.keys, &status);
  EXPECT_NE(out.find(c.expect), std::string::npos) << out;
  EXPECT_EQ(out.rfind("\nEnter Password\n", 0), 0u) << out;
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Gate,
    ::testing::Values(
        GateCase{"the user's password starts the test", kUser, kUser, "Question #1"},
        GateCase{"a wrong password is refused", kUser, "abc124x", "\nInvalid Password\n"},
        GateCase{"case matters", kUser, "ABC123x", "\nInvalid Password\n"},
        GateCase{"the instructor's password changes the user's", kUser, kInstructor,
                 "\nType The New User Password\n"},
        GateCase{"the instructor wins over an equal user password", kInstructor, kInstructor,
                 "Type The New User Password"},
        GateCase{"a seventh key is not waited for", kUser, kUser + "zzz", "Question #1"},
        GateCase{"a missing password file matches no student", "", "\xff\xff\xff\xff\xff\xffx",
                 "Invalid Password"},
        GateCase{"a missing password file still lets the instructor in", "", kInstructor,
                 "Type The New User Password"},
        GateCase{"five keys and the end of input end quietly", kUser, "abc12",
                 "\nEnter Password\n"}),
    RowName());

TEST(Results, AWrongKeyDrawsTheScreenAgain) {
  TempDir dir;
  make_test(dir, 15);
  std::string keys = kUser;
  for (int n = 0; n < 15; ++n) keys += "1\n";
  int status = -1;
  std::string out = run_piped(dir, keys + "YNxn", &status);
  EXPECT_EQ(status, 0);
  size_t shown = 0;
  for (size_t at = 0; (at = out.find("questions out of 15 correctly.", at)) != std::string::npos;
       ++at)
    ++shown;
  EXPECT_EQ(shown, 4u) << out;
  EXPECT_EQ(out.find("Your answer is #"), std::string::npos);  // "n" ends without the review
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
  EXPECT_EQ(read_password(dir.file(kPasswordFile)), password_from("new111"));
  EXPECT_EQ(dir.read(kPasswordFile).size(), 240u);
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

  // Answers the fifteen questions, the first `right` of them correctly.
  void answer(int right) {
    for (int n = 1; n <= 15; ++n) {
      ASSERT_TRUE(wait_question(term, n)) << term.last_screen_text();
      int key = key_on_screen(term.screen());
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

// A student waiting at the password screen while the instructor sets a new user password:
// what they type is checked against the new one.
TEST_F(Session, ThePasswordSetWhileTheScreenWaitsIsTheOneChecked) {
  make_test(dir, 20);
  Terminal second;
  start();
  second.start(quizgate_in(dir), dir.path());
  ASSERT_TRUE(term.wait_text("Enter Password")) << term.last_screen_text();
  ASSERT_TRUE(second.wait_text("Enter Password")) << second.last_screen_text();
  int status = -1;
  std::string said =
      harness::run("printf 'ddd444\\nddd444\\n' | " + shell_quote(QUIZGATE_ADMIN_BIN) + " --dir " +
                       shell_quote(dir.path()) + " user-password 2>&1",
                   &status);
  ASSERT_EQ(status, 0) << said;
  term.type(kUser);
  EXPECT_TRUE(term.wait_text("Invalid Password")) << term.last_screen_text();
  second.type("ddd444");
  EXPECT_TRUE(wait_question(second, 1)) << second.last_screen_text();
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
  EXPECT_EQ(read_password(dir.file(kPasswordFile)), password_from("Lab-42"));
  expect_terminal_restored();
}

struct VerdictCase {
  std::string name;
  int question_count;  // questions in the bank
  int right;           // answered correctly, the first ones
  const char* verdict;
  bool review;  // y at the results, else n
  friend void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }
};

using Verdict = WithRows<Session, VerdictCase>;

TEST_P(Verdict, AfterTheLastQuestion) {
  const VerdictCase& c = GetParam();
  make_test(dir, c.question_count);
  start();
  enter_password(kUser);
  answer(c.right);
  ASSERT_TRUE(term.wait_text("Do you want to review the test?(y/n)")) << term.last_screen_text();
  Screen s = term.screen();
  std::string results =
      "You have answered " + std::to_string(c.right) + " questions out of 15 correctly.";
  EXPECT_EQ(s.row(0), results);
  EXPECT_EQ(s.row(2), c.verdict);
  EXPECT_EQ(s.row(4), "Do you want to review the test?(y/n)");
  // Only lower-case y and n are taken.
  term.type("Y");
  term.type("N");
  term.type("x");
  if (c.review) {
    term.type("y");
    for (int n = 1; n <= 15; ++n) {
      std::string heading = " Question #" + std::to_string(n);
      ASSERT_TRUE(term.wait_for([&](const Screen& sc) {
        return sc.row(0) == heading && sc.contains("Press <Enter> to continue.");
      })) << n
          << "\n"
          << term.last_screen_text();
      int key = key_on_screen(term.screen());
      int given = n <= c.right ? key : key % 4 + 1;
      Screen r = term.screen();
      EXPECT_TRUE(r.contains("\nYour answer is #" + std::to_string(given) +
                             ".\nThe correct answer is #" + std::to_string(key) +
                             ".\n\nPress <Enter> to continue."))
          << r.text();
      term.key("Enter");
    }
    EXPECT_EQ(term.wait_exit(), 0);
    EXPECT_TRUE(term.screen().contains("Press <Enter> to continue."));
  } else {
    term.type("n");
    EXPECT_EQ(term.wait_exit(), 0);
    Screen last = term.screen();
    EXPECT_EQ(last.row(0), results);  // the results stay, in blue
    EXPECT_EQ(last.cells[0][0].bg, 4);
  }
  expect_terminal_restored();
}

INSTANTIATE_TEST_SUITE_P(
    Session, Verdict,
    ::testing::Values(VerdictCase{"satisfactory with nine right answers and the review", 20, 9,
                                  "Your results are satisfactory.", true},
                      VerdictCase{"not satisfactory with eight and the results stay in blue", 15, 8,
                                  "Your results are not satisfactory.", false}),
    RowName());

// Answers 1 to question first and every one after it, then asks for the review and waits
// for its first screen.
void answer_from_then_review(Terminal& term, int first) {
  for (int n = first; n <= 15; ++n) {
    ASSERT_TRUE(wait_question(term, n)) << term.last_screen_text();
    term.type("1");
    term.key("Enter");
  }
  ASSERT_TRUE(term.wait_text("(y/n)"));
  term.type("y");
  ASSERT_TRUE(term.wait_for([&](const Screen& s) { return s.row(0) == " Question #1"; }));
}

// A line of one of the question's digits answers it. Any other line shows the question
// again; an empty line is passed over, the question waiting on for the line that answers it,
// so that a stray Enter takes nothing from the next answer.
TEST_F(Session, OnlyALineOfOneDigitAnswersAndAStrayEnterIsPassedOver) {
  make_test(dir, 15);
  start();
  enter_password(kUser);
  ASSERT_TRUE(wait_question(term, 1));
  for (std::string line : {"5", "23", "x2", "0"}) {
    SCOPED_TRACE(line);
    term.type(line);
    ASSERT_TRUE(term.wait_text("Your choice is answer #" + line));
    term.key("Enter");
    // Drawn again, without what was typed.
    ASSERT_TRUE(term.wait_for([&](const Screen& s) {
      return s.row(1) == " Question #1" && s.contains("Your choice is answer #") &&
             !s.contains("Your choice is answer #" + line);
    })) << term.last_screen_text();
  }
  term.key("Enter");
  term.type("2");
  // Not drawn again: the 2 stands alone on the line after the prompt's.
  ASSERT_TRUE(term.wait_for([&](const Screen& s) {
    return s.row(1) == " Question #1" && s.contains("Your choice is answer #\n2");
  })) << term.last_screen_text();
  term.key("Enter");
  ASSERT_TRUE(wait_question(term, 2)) << term.last_screen_text();
  ASSERT_NO_FATAL_FAILURE(answer_from_then_review(term, 2));
  EXPECT_TRUE(term.screen().contains("Your answer is #2.")) << term.last_screen_text();
  // One character of line input per review screen: "abc" and Enter pass four screens.
  term.type("abc");
  term.key("Enter");
  ASSERT_TRUE(term.wait_for([&](const Screen& s) { return s.row(0) == " Question #5"; }))
      << term.last_screen_text();
}

// The terminal type quizgate runs under.
using QuestionScreens = WithRows<Session, const char*>;

TEST_P(QuestionScreens, AreBrightWhiteOnBlueEverywhere) {
  make_test(dir, 15);
  start(std::string("TERM=") + GetParam() + "; export TERM; ");
  ASSERT_TRUE(term.wait_text("Enter Password"));
  // The password screen keeps the colours the terminal had.
  EXPECT_EQ(term.screen().cells[1][0].bg, -1);
  term.type(kUser);
  ASSERT_TRUE(term.wait_text("Your choice is answer #")) << term.last_screen_text();
  Screen s = term.screen();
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

INSTANTIATE_TEST_SUITE_P(Session, QuestionScreens, ::testing::Values("screen", "tmux-256color"),
                         RowName());

const char kDatabaseError[] = "Database error. You have to consult with the instructor.";

// After the user password: the database error in the start-up colours; a key ends it.
void expect_database_error(Terminal& t) {
  ASSERT_TRUE(t.wait_text("Database error.")) << t.last_screen_text();
  Screen s = t.screen();
  EXPECT_EQ(s.row(0), kDatabaseError);
  EXPECT_EQ(s.cells[0][0].bg, -1);  // still the start-up colours
  EXPECT_EQ(s.row(1), "");
  t.key("Space");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_EQ(t.stty_before(), t.stty_after());
}

// A bank and a key that disagree; the missing files are in the fault table.
struct DatabaseCase {
  std::string name;
  int question_count, key_entries;
  friend void PrintTo(const DatabaseCase& c, std::ostream* os) { *os << c.name; }
};

using DatabaseError = WithRows<Session, DatabaseCase>;

TEST_P(DatabaseError, ForAShortKeyOrAShortBank) {
  make_test(dir, GetParam().question_count, GetParam().key_entries);
  start();
  enter_password(kUser);
  expect_database_error(term);
}

INSTANTIATE_TEST_SUITE_P(Session, DatabaseError,
                         ::testing::Values(DatabaseCase{"fourteen key entries", 14, 14},
                                           DatabaseCase{"a bank shorter than its key", 10, 20}),
                         RowName());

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

struct WayOut {
  std::string name;
  bool line_input;  // at a question, else at the password screen
  int signal;       // sent to the program, or 0 for Ctrl-C typed
  int status;
  friend void PrintTo(const WayOut& c, std::ostream* os) { *os << c.name; }
};

using TerminalIsRestored = WithRows<Session, WayOut>;

TEST_P(TerminalIsRestored, OnEveryWayOut) {
  const WayOut& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own handlers of the faults stay in charge in its build, and report them.
  if (c.signal == SIGSEGV || c.signal == SIGBUS || c.signal == SIGFPE)
    GTEST_SKIP() << "the address sanitizer handles this signal itself";
#endif
  make_test(dir, 15);
  start();
  ASSERT_TRUE(term.wait_text("Enter Password"));
  if (c.line_input) {
    term.type(kUser);
    ASSERT_TRUE(term.wait_text("Your choice is answer #"));
    term.type("12");  // half a line, being edited
  } else {
    term.type("ab");
  }
  if (c.signal)
    term.signal(c.signal);
  else
    term.key("C-c");
  EXPECT_EQ(term.wait_exit(), c.status);
  EXPECT_EQ(term.stty_before(), term.stty_after());
  std::string before = password_file_bytes(password_from(kUser));
  EXPECT_EQ(dir.read(kPasswordFile), before);
}

INSTANTIATE_TEST_SUITE_P(
    Session, TerminalIsRestored,
    ::testing::Values(WayOut{"SIGTERM at the password", false, SIGTERM, 128 + SIGTERM},
                      WayOut{"SIGHUP at the password", false, SIGHUP, 128 + SIGHUP},
                      WayOut{"SIGTERM at a question", true, SIGTERM, 128 + SIGTERM},
                      WayOut{"SIGHUP at a question", true, SIGHUP, 128 + SIGHUP},
                      WayOut{"Ctrl-C at a question", true, 0, 128 + SIGINT},
                      WayOut{"SIGUSR1 at the password", false, SIGUSR1, 128 + SIGUSR1},
                      WayOut{"SIGALRM at a question", true, SIGALRM, 128 + SIGALRM},
                      WayOut{"SIGSEGV at the password", false, SIGSEGV, 128 + SIGSEGV}),
    RowName());

// Under a tight address-space limit the right password's test may find no memory: the
// program then ends as for a test it cannot read, with the terminal restored, never by an
// uncaught exception. Limits where even the program cannot load or set up its console, or
// where the test runs, pass through.
TEST_F(Session, OutOfMemoryEndsAsTheDatabaseErrorWithTheTerminalRestored) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than any limit here";
#endif
  make_test(dir, 20);
  int database_errors = 0;
  // The shared C and C++ runtimes take some 6 MB of the space before main runs.
  for (int kb = 5000; kb <= 8000; kb += 100) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kb));
    Terminal t;
    t.start("ulimit -c 0; ulimit -v " + std::to_string(kb) + "; " + quizgate_in(dir), dir.path());
    ASSERT_TRUE(t.wait_for([&](const Screen& s) {
      return s.contains("Enter Password") || !t.running();
    })) << t.last_screen_text();
    if (!t.running()) {
      // It could not even load (127), or the dynamic loader itself fell over while it
      // mapped the libraries (a crash before main: nothing but the shell's word for it on
      // the screen); or it found no memory even for the exception that reports it, and the
      // C++ runtime aborted; or it ran out before its console and says so.
      int status = t.wait_exit();
      std::string shown = t.last_screen_text();
      bool loader_fell = status == 128 + SIGSEGV &&
                         shown.find_first_not_of(" \n") == shown.find("Segmentation fault");
      bool no_runtime =
          status == 127 || loader_fell ||
          (status == 128 + SIGABRT && t.screen().contains("terminate called without an active"));
      if (!no_runtime) {
        EXPECT_EQ(status, 1) << t.last_screen_text();
        EXPECT_TRUE(t.screen().contains("quizgate: out of memory")) << t.last_screen_text();
      }
      EXPECT_EQ(t.stty_before(), t.stty_after());
      continue;
    }
    t.type(kUser);
    ASSERT_TRUE(t.wait_for([&](const Screen& s) {
      return s.contains("Database error") || s.contains("Your choice is answer #") || !t.running();
    })) << t.last_screen_text();
    int expect = 1;
    if (t.screen().contains("Database error")) {
      ++database_errors;
      t.type("x");
    } else {
      t.signal(SIGTERM);
      expect = 128 + SIGTERM;
    }
    EXPECT_EQ(t.wait_exit(), expect) << t.last_screen_text();
    EXPECT_FALSE(t.last_screen_text().find("terminate called") != std::string::npos)
        << t.last_screen_text();
    EXPECT_FALSE(t.stty_before().empty());
    EXPECT_EQ(t.stty_before(), t.stty_after());
  }
  EXPECT_GT(database_errors, 0) << "no limit ran out of memory at the test: widen the range";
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

// System calls of a whole run, by name, leaving out the reads of the data files and the
// memory management that grows with the bank's index.
std::map<std::string, int> syscalls_of_a_run(int question_count) {
  TempDir dir;
  make_test(dir, question_count);
  std::string keys = kUser;
  for (int n = 0; n < 15; ++n) keys += "1\n";
  keys += "y" + std::string(15, '\n');
  dir.write("keys", keys);
  harness::run(cd_into(dir) + "strace -f -qq -o trace " + shell_quote(QUIZGATE_BIN) +
               " < keys > /dev/null");
  std::map<std::string, int> counts;
  std::istringstream trace(dir.read("trace"));
  for (std::string line; std::getline(trace, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("^\\d+ +([a-z0-9_]+)\\("))) continue;
    std::string name = m[1];
    if (name == "pread64" || name == "brk" || name == "mmap" || name == "munmap" ||
        name == "mremap")
      continue;
    ++counts[name];
  }
  return counts;
}

TEST(Scale, SystemCallsDoNotGrowWithTheBank) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own system calls (and LeakSanitizer under strace) vary";
#endif
  std::map<std::string, int> small = syscalls_of_a_run(200);
  EXPECT_GT(small["write"], 30);
  EXPECT_EQ(small, syscalls_of_a_run(10000));
}

// Faults, as one table: each data file missing, empty, a directory, unreadable and far too
// large; files changed between the phases that read them; writes onto a full disk and
// killed in the middle; end of input on every screen; keys typed ahead; odd terminals.
struct Fault {
  std::string name;
  std::function<void(const TempDir&)> run;
  friend void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }
};

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, NothingCrashesHangsOrLosesAFile) {
  TempDir dir;
  GetParam().run(dir);
}

// A command run as an unprivileged user when the tests run as root, so that file modes
// are obeyed.
std::string unprivileged(const std::string& command) {
  if (geteuid() != 0) return command;
  return "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + shell_quote(command);
}

void make_unreadable(const TempDir& dir, const char* name) {
  chmod(dir.path().c_str(), 0755);
  for (const char* f : {kPasswordFile, kAnswerKeyFile, kQuestionBankFile})
    chmod(dir.file(f).c_str(), 0644);
  chmod(dir.file(name).c_str(), 0);
}

// Starts quizgate in dir, as an unprivileged user where asked, and types the user password
// at its first screen; false when that screen does not come.
bool start_with_user_password(Terminal& t, const TempDir& dir, bool unprivileged_run) {
  std::string cmd = quizgate_in(dir);
  if (unprivileged_run) {
    // The build tree may sit where the unprivileged user cannot reach: run a copy.
    harness::run("cp " + shell_quote(QUIZGATE_BIN) + " " + shell_quote(dir.file(".quizgate")));
    cmd = unprivileged(cd_into(dir) + "exec ./.quizgate");
  }
  t.start(cmd, dir.path());
  if (!t.wait_text("Enter Password")) return false;
  t.type(kUser);
  return true;
}

// Waits for text, then leaves by keys that end every screen, or by SIGTERM at a question.
void expect_then_leave(Terminal& t, const char* text) {
  ASSERT_TRUE(t.wait_text(text)) << t.last_screen_text();
  EXPECT_FALSE(t.screen().contains(kUser)) << "the password was echoed";
  t.key("Enter");
  t.key("Enter");
  t.type("n");
  if (t.running() && t.screen().contains("Question #")) t.signal(SIGTERM);
  int status = t.wait_exit();
  EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
  EXPECT_EQ(t.stty_before(), t.stty_after());
}

void expect_refusal(Terminal& t) {
  expect_then_leave(t, "Invalid Password");
}

void expect_question(Terminal& t) {
  expect_then_leave(t, "Your choice is answer #");
}

std::vector<Fault> data_file_faults() {
  struct Kind {
    const char* name;
    std::function<void(const TempDir&, const char*)> make;
    bool unprivileged;
    bool large;
  };
  const Kind kinds[] = {
      {"missing", [](const TempDir& d, const char* f) { unlink(d.file(f).c_str()); }, false, false},
      {"empty", [](const TempDir& d, const char* f) { d.write(f, ""); }, false, false},
      {"a directory",
       [](const TempDir& d, const char* f) {
         unlink(d.file(f).c_str());
         mkdir(d.file(f).c_str(), 0755);
       },
       false, false},
      {"unreadable", make_unreadable, true, false},
      // Neither may block an open nor be read forever.
      {"a FIFO",
       [](const TempDir& d, const char* f) {
         unlink(d.file(f).c_str());
         mkfifo(d.file(f).c_str(), 0644);
       },
       false, false},
      {"/dev/zero",
       [](const TempDir& d, const char* f) {
         unlink(d.file(f).c_str());
         symlink("/dev/zero", d.file(f).c_str());
       },
       false, false},
      {"1 GB, sparse",
       [](const TempDir& d, const char* f) {
         harness::run("truncate -s 1G " + shell_quote(d.file(f)));
       },
       false, true},
  };
  struct File {
    const char* name;
    void (*expect)(Terminal&);  // after the user password
    void (*expect_large)(Terminal&);
  };
  const File files[] = {
      // Made larger, the file keeps its password at the start.
      {kPasswordFile, expect_refusal, expect_question},
      {kAnswerKeyFile, expect_database_error, expect_database_error},
      {kQuestionBankFile, expect_database_error, expect_question},
  };
  std::vector<Fault> faults;
  for (const File& f : files) {
    for (const Kind& k : kinds) {
      faults.push_back({std::string(f.name) + " " + k.name, [f, k](const TempDir& dir) {
                          make_test(dir, 20);
                          k.make(dir, f.name);
                          Terminal t;
                          ASSERT_TRUE(start_with_user_password(t, dir, k.unprivileged))
                              << t.last_screen_text();
                          (k.large ? f.expect_large : f.expect)(t);
                        }});
    }
  }
  return faults;
}

INSTANTIATE_TEST_SUITE_P(DataFiles, Faults, ::testing::ValuesIn(data_file_faults()), RowName());

// quizgate's password change with a fault around the write; the old file must stay.
void change_password_expecting_failure(const TempDir& dir, const std::string& prefix,
                                       const char* message) {
  std::string before = dir.read(kPasswordFile);
  dir.write("keys", kInstructor + "new111new111x");
  int status = -1;
  std::string out =
      harness::run(cd_into(dir) + prefix + shell_quote(QUIZGATE_BIN) + " < keys", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find(message), std::string::npos) << out;
  EXPECT_EQ(dir.read(kPasswordFile), before);
}

// Starts command in dir under strace with the system calls `calls` held up for delay_us
// each (only those on the path `only`, when given), and returns once the command waits in
// the first of them. strace's log and the command's process id are left in logs.
void start_held(const TempDir& dir, const TempDir& logs, const std::string& command,
                const std::string& calls, long delay_us, const std::string& only = "") {
  std::string log = logs.file("strace.log");
  unlink(log.c_str());
  harness::run(cd_into(dir) + "{ strace -f -o " + shell_quote(log) +
               (only.empty() ? "" : " -P " + shell_quote(only)) + " -e trace=" + calls +
               " -e signal=none -e inject=" + calls + ":delay_enter=" + std::to_string(delay_us) +
               " " + command + " & echo $! > " + shell_quote(logs.file("strace.pid")) + "; } ");
  // A line of the log that starts a system call, after the process id.
  std::regex started("(^|\n)\\d+ +[a-z0-9_]+\\(");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::regex_search(logs.read("strace.log"), started) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::regex_search(logs.read("strace.log"), started)) << logs.read("strace.log");
}

// The same with every fsync held up: the command's new file is then written but not yet
// in place.
void start_held_at_fsync(const TempDir& dir, const std::string& command, long delay_us) {
  start_held(dir, dir, command, "fsync", delay_us);
}

// Sends sig to the command started by start_held and waits until it is gone.
void signal_held_command(const TempDir& logs, int sig) {
  std::string pid = "$(cat " + shell_quote(logs.file("strace.pid")) + ")";
  std::string name = sig == SIGKILL ? "KILL" : "TERM";
  harness::run("pkill -" + name + " -P " + pid + "; " +
               (sig == SIGKILL ? "kill -KILL " + pid + " 2>/dev/null; " : "") + "true");
  harness::run("while kill -0 " + pid + " 2>/dev/null; do sleep 0.01; done");
  unlink(logs.file("strace.pid").c_str());
  unlink(logs.file("strace.log").c_str());
}

// A command whose fsyncs of data fail as on a full disk.
std::string on_full_disk(const std::string& command) {
  return "strace -f -o /dev/null -e trace=fsync -e inject=fsync:error=ENOSPC " + command;
}

// A table of cases, each a few lines: longer than a function of the program may be.
// NOLINTNEXTLINE(readability-function-size)
std::vector<Fault> write_faults() {
  std::string admin = shell_quote(QUIZGATE_ADMIN_BIN);
  std::string build_sample =
      admin + " build " + shell_quote(std::string(QUIZGATE_SOURCE_DIR) + "/data/sample-cpp.txt");
  return {
      {"the password change onto a full disk",
       [](const TempDir& dir) {
         make_test(dir, 20);
         change_password_expecting_failure(
             dir, on_full_disk(""),
             "The password was not changed: cannot write system.cfg: No space left on device");
         EXPECT_EQ(temporaries(dir), 0);
       }},
      {"the password change past a file-size limit",
       [](const TempDir& dir) {
         make_test(dir, 20);
         // A limit below the file's 240 bytes, with SIGXFSZ ignored so the program lives to
         // report it.
         change_password_expecting_failure(
             dir, "trap '' XFSZ && ulimit -f 0 && ",
             "The password was not changed: cannot write system.cfg: File too large");
         EXPECT_EQ(temporaries(dir), 0);
       }},
      {"the password change killed in the middle of its write",
       [admin](const TempDir& dir) {
         make_test(dir, 20);
         std::string before = dir.read(kPasswordFile);
         dir.write("keys", kInstructor + "new111new111x");
         start_held_at_fsync(dir, shell_quote(QUIZGATE_BIN) + " < keys > /dev/null", 30000000);
         signal_held_command(dir, SIGKILL);
         EXPECT_EQ(dir.read(kPasswordFile), before);
         harness::run("cd " + shell_quote(dir.path()) + " && printf 'Lab-42\nLab-42\n' | " + admin +
                      " user-password");
         EXPECT_EQ(temporaries(dir), 0);
         EXPECT_EQ(read_password(dir.file(kPasswordFile)), password_from("Lab-42"));
       }},
      {"the password change killed in the middle of its in-place write",
       [](const TempDir& dir) {
         // Where the directory takes no new file, the password file is rewritten in place:
         // a kill there must leave a whole password file, never an empty one. The build
         // tree may sit where the unprivileged user cannot reach: it runs a copy of the
         // build that reads its settings file from a directory that user reaches.
         harness::ReachableDir settings;
         std::string program = QUIZGATE_BIN;
         if (geteuid() == 0) {
           ASSERT_EQ(harness::write_nobody_settings(&settings), "");
           program = QUIZGATE_NOBODY_BIN;
         }
         make_test(dir, 20);
         std::string before = dir.read(kPasswordFile);
         harness::run("cp " + shell_quote(program) + " " + shell_quote(dir.file(".quizgate")));
         dir.write("keys", kInstructor + "new111new111x");
         chmod(dir.file(kPasswordFile).c_str(), 0666);
         chmod(dir.path().c_str(), 0555);
         TempDir logs;
         std::string change = "exec ./.quizgate < keys > /dev/null";
         start_held(dir, logs,
                    geteuid() == 0 ? unprivileged(change) : "sh -c " + shell_quote(change),
                    "write,pwrite64", 30000000, dir.file(kPasswordFile));
         signal_held_command(logs, SIGKILL);
         std::string after = dir.read(kPasswordFile);
         EXPECT_TRUE(after == before || after == password_file_bytes(password_from("new111")))
             << after.size() << " bytes";
         // Unhindered, the same change goes through in place.
         int status = -1;
         harness::run(cd_into(dir) + unprivileged(change), &status);
         EXPECT_EQ(status, 0);
         EXPECT_EQ(read_password(dir.file(kPasswordFile)), password_from("new111"));
         EXPECT_EQ(temporaries(dir), 0);
         chmod(dir.path().c_str(), 0755);
       }},
      {"SIGTERM in the middle of the password change's write",
       [](const TempDir& dir) {
         make_test(dir, 20);
         dir.write("keys", kInstructor + "new111new111x");
         // The signal waits until the file is whole; then the program ends by it.
         start_held_at_fsync(dir, shell_quote(QUIZGATE_BIN) + " < keys > /dev/null", 500000);
         signal_held_command(dir, SIGTERM);
         EXPECT_EQ(read_password(dir.file(kPasswordFile)), password_from("new111"));
         EXPECT_EQ(temporaries(dir), 0);
       }},
      {"quizgate-admin build killed in the middle of its write",
       [build_sample](const TempDir& dir) {
         make_test(dir, 20);
         std::string bank = dir.read(kQuestionBankFile);
         std::string key = dir.read(kAnswerKeyFile);
         std::string build = build_sample + " > /dev/null";
         start_held_at_fsync(dir, build, 30000000);
         signal_held_command(dir, SIGKILL);
         EXPECT_EQ(dir.read(kQuestionBankFile), bank);
         EXPECT_EQ(dir.read(kAnswerKeyFile), key);
         int status = -1;
         harness::run("cd " + shell_quote(dir.path()) + " && " + build, &status);
         EXPECT_EQ(status, 0);
         EXPECT_EQ(temporaries(dir), 0);
         EXPECT_EQ(harness::run("ls -A " + shell_quote(dir.path()) + " | grep -c pending || true"),
                   "0\n");
       }},
      {"quizgate-admin writes onto a full disk",
       [admin, build_sample](const TempDir& dir) {
         make_test(dir, 20);
         std::string bank = dir.read(kQuestionBankFile);
         std::string password = dir.read(kPasswordFile);
         int status = -1;
         std::string out = harness::run(
             "cd " + shell_quote(dir.path()) + " && " + on_full_disk(build_sample) + " 2>&1",
             &status);
         EXPECT_EQ(status, 1);
         EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
         EXPECT_EQ(dir.read(kQuestionBankFile), bank);
         out = harness::run("cd " + shell_quote(dir.path()) + " && printf 'Lab-42\nLab-42\n' | " +
                                on_full_disk(admin + " user-password") + " 2>&1",
                            &status);
         EXPECT_EQ(status, 1);
         EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
         EXPECT_EQ(dir.read(kPasswordFile), password);
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(Writes, Faults, ::testing::ValuesIn(write_faults()), RowName());

// The programs that write the password file: each with the command line that makes it
// write six as the user password in dir, with wrapper (a tracer, a time limit) before the
// program itself.
struct PasswordWriter {
  const char* name;
  std::string (*command)(const TempDir& dir, const std::string& six, const std::string& wrapper);
};

const PasswordWriter kPasswordWriters[] = {
    {"user-password",
     [](const TempDir& dir, const std::string& six, const std::string& wrapper) {
       return cd_into(dir) + "printf '%s\\n%s\\n' " + shell_quote(six) + " " + shell_quote(six) +
              " | " + wrapper + shell_quote(QUIZGATE_ADMIN_BIN) + " user-password";
     }},
    {"the password change",
     [](const TempDir& dir, const std::string& six, const std::string& wrapper) {
       dir.write("keys-" + six, kInstructor + six + six + "x");
       return cd_into(dir) + wrapper + shell_quote(QUIZGATE_BIN) + " < keys-" + six;
     }},
};

// Something named system.cfg in a directory that students can write, as root finds it.
struct Plant {
  const char* name;
  // Makes it in dir, and what a write must not reach in elsewhere, a directory of root's;
  // returns the path of that ("" for none).
  std::string (*make)(const TempDir& dir, const TempDir& elsewhere);
  bool followed;  // root's own link to a regular file: the write goes to its target
};

// A link to target planted by a student (the rows run as root) as dir's system.cfg.
std::string planted_link(const TempDir& dir, const std::string& target) {
  harness::run(
      unprivileged("ln -s " + shell_quote(target) + " " + shell_quote(dir.file(kPasswordFile))));
  return target;
}

// A null device in dir: the device of /dev/null under a name of the test's own.
std::string null_device(const TempDir& dir) {
  EXPECT_EQ(mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  return dir.file("null");
}

// A Unix socket planted as dir's system.cfg, a student's where the rows run as root.
void planted_socket(const TempDir& dir) {
  std::string path = dir.file(kPasswordFile);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path) << path;
  path.copy(addr.sun_path, path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << path;
  close(fd);
  if (geteuid() == 0) {
    EXPECT_EQ(lchown(path.c_str(), 65534, 65534), 0);
  }
}

const Plant kPlants[] = {
    {"a link to a root-only file",
     [](const TempDir& dir, const TempDir& elsewhere) {
       elsewhere.write("secret", "root:only\n");
       chmod(elsewhere.file("secret").c_str(), 0600);
       return planted_link(dir, elsewhere.file("secret"));
     },
     false},
    {"a link to the settings file",
     [](const TempDir& dir, const TempDir& elsewhere) {
       std::string err;
       std::string hash = hash_password(kInstructor, &err);
       EXPECT_FALSE(hash.empty()) << err;
       elsewhere.write("quizgate.conf", "instructor_password = " + hash + "\n");
       return planted_link(dir, elsewhere.file("quizgate.conf"));
     },
     false},
    // A null device stands in for a disk, whose start a write would overwrite. It is
    // /dev/null's device made in a directory of the test's own, so that a write that
    // wrongly replaces it cannot replace the system's /dev/null.
    {"a link to a null device",
     [](const TempDir& dir, const TempDir& elsewhere) {
       return planted_link(dir, null_device(elsewhere));
     },
     false},
    {"a link of root's own to a null device",
     [](const TempDir& dir, const TempDir& elsewhere) {
       std::string device = null_device(elsewhere);
       EXPECT_EQ(symlink(device.c_str(), dir.file(kPasswordFile).c_str()), 0);
       return device;
     },
     false},
    {"a null device",
     [](const TempDir& dir, const TempDir&) {
       EXPECT_EQ(mknod(dir.file(kPasswordFile).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
       return dir.file(kPasswordFile);
     },
     false},
    {"a FIFO",
     [](const TempDir& dir, const TempDir&) {
       harness::run(unprivileged("mkfifo " + shell_quote(dir.file(kPasswordFile))));
       return std::string();
     },
     false},
    {"a socket",
     [](const TempDir& dir, const TempDir&) {
       planted_socket(dir);
       return std::string();
     },
     false},
    {"a link of root's own to a file elsewhere",
     [](const TempDir& dir, const TempDir& elsewhere) {
       std::string err;
       EXPECT_TRUE(write_password(elsewhere.file("real"), password_from(kUser), &err)) << err;
       EXPECT_EQ(symlink(elsewhere.file("real").c_str(), dir.file(kPasswordFile).c_str()), 0);
       return elsewhere.file("real");
     },
     true},
};

// What a path is, without following it: its type and device, or where a link points.
std::string what_is(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  std::string what = std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(st.st_rdev);
  if (S_ISLNK(st.st_mode)) {
    char target[4096] = {};
    if (readlink(path.c_str(), target, sizeof target - 1) > 0) what += std::string(" -> ") + target;
  }
  if (S_ISREG(st.st_mode)) what += " " + harness::run("cat " + shell_quote(path));
  return what;
}

// The lines of an strace log that open or truncate one of paths for writing.
std::string writes_to(const std::string& log, const std::vector<std::string>& paths) {
  std::string found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    bool writing =
        line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos ||
        line.find("O_TRUNC") != std::string::npos || line.find("truncate(") != std::string::npos ||
        line.find("creat(") != std::string::npos;
    for (const std::string& p : paths)
      if (writing && line.find("\"" + p + "\"") != std::string::npos) found += line + "\n";
  }
  return found;
}

std::vector<Fault> planted_faults() {
  std::vector<Fault> faults;
  for (const PasswordWriter& w : kPasswordWriters) {
    for (const Plant& p : kPlants) {
      faults.push_back(
          {std::string(w.name) + " as root onto " + p.name, [w, p](const TempDir& dir) {
             if (geteuid() != 0)
               GTEST_SKIP() << "a write by root into a directory students can write";
             make_test(dir, 20);
             unlink(dir.file(kPasswordFile).c_str());
             chmod(dir.path().c_str(), 0777);
             TempDir elsewhere;
             std::string target = p.make(dir, elsewhere);
             std::string planted = what_is(dir.file(kPasswordFile));
             std::string reached = target.empty() ? "" : what_is(target);
             std::string log = elsewhere.file("opens.log");
             // Traced for its opens, and given a time limit: a write that blocks fails the test.
             // (LeakSanitizer, in a sanitizer build, cannot run under a tracer.)
             std::string wrapper = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " +
                                   shell_quote(log) +
                                   " -e trace=open,openat,openat2,creat,truncate timeout -k 2 20 ";
             int status = -1;
             std::string out = harness::run(w.command(dir, "new111", wrapper) + " 2>&1", &status);
             EXPECT_EQ(what_is(dir.file(kPasswordFile)), planted);
             EXPECT_EQ(temporaries(dir), 0);
             if (p.followed) {
               EXPECT_EQ(status, 0) << out;
               EXPECT_EQ(read_password(target), password_from("new111"));
               return;
             }
             EXPECT_EQ(status, 1) << out;
             EXPECT_NE(out.find("cannot write"), std::string::npos) << out;
             std::vector<std::string> paths = {kPasswordFile, "./" + std::string(kPasswordFile),
                                               dir.file(kPasswordFile)};
             if (!target.empty()) {
               EXPECT_EQ(what_is(target), reached);
               paths.push_back(target);
             }
             EXPECT_EQ(writes_to(elsewhere.read("opens.log"), paths), "");
           }});
    }
  }
  return faults;
}

INSTANTIATE_TEST_SUITE_P(Planted, Faults, ::testing::ValuesIn(planted_faults()), RowName());

// Runs the commands all at once, each with its output in logs, and returns their exit
// statuses. They start together: each first waits for a FIFO to be opened for writing,
// which happens once they are all launched.
std::vector<int> run_together(const TempDir& logs, const std::vector<std::string>& commands) {
  std::string script = "cd " + shell_quote(logs.path()) + " && mkfifo go\n";
  for (size_t i = 0; i < commands.size(); ++i) {
    std::string n = std::to_string(i);
    script +=
        "( : < go; ( " + commands[i] + " ) > out." + n + " 2>&1; echo $? > status." + n + " ) &\n";
  }
  script += "exec 3> go\nwait\nexec 3>&-\n";
  logs.write("together.sh", script);
  harness::run("sh " + shell_quote(logs.file("together.sh")));
  std::vector<int> statuses;
  for (size_t i = 0; i < commands.size(); ++i) {
    std::string st = logs.read("status." + std::to_string(i));
    statuses.push_back(st.empty() ? -1 : std::stoi(st));
  }
  return statuses;
}

constexpr int kConcurrentWriters = 50;

// A distinct six-character password for writer i.
std::string password_of_writer(int i) {
  char six[7];
  std::snprintf(six, sizeof six, "pw%04d", i);
  return six;
}

// A test source in Aiken for writer i: fifteen questions that name their writer, with
// right answers of the writer's own pattern.
std::string source_of_writer(int i) {
  std::string text;
  for (int q = 1; q <= 15; ++q)
    text += "Writer " + std::to_string(i) + ", question " + std::to_string(q) +
            "?\nA. a\nB. b\nC. c\nD. d\nANSWER: " + std::string(1, "ABCD"[(i + q) % 4]) + "\n\n";
  return text;
}

std::vector<Fault> concurrent_faults() {
  std::vector<Fault> faults;
  for (const PasswordWriter& w : kPasswordWriters) {
    faults.push_back({std::to_string(kConcurrentWriters) + " concurrent runs of " + w.name,
                      [w](const TempDir& dir) {
                        make_test(dir, 20);
                        TempDir logs;
                        std::vector<std::string> commands;
                        for (int i = 0; i < kConcurrentWriters; ++i)
                          commands.push_back(w.command(dir, password_of_writer(i), ""));
                        std::vector<int> statuses = run_together(logs, commands);
                        for (int i = 0; i < kConcurrentWriters; ++i)
                          EXPECT_EQ(statuses[static_cast<size_t>(i)], 0)
                              << i << ": " << logs.read("out." + std::to_string(i));
                        // The last rename wins: the file is one writer's whole file.
                        std::string file = dir.read(kPasswordFile);
                        int whose = -1;
                        for (int i = 0; i < kConcurrentWriters; ++i)
                          if (file == password_file_bytes(password_from(password_of_writer(i))))
                            whose = i;
                        EXPECT_GE(whose, 0) << file.size() << " bytes: " << file;
                        EXPECT_EQ(temporaries(dir), 0);
                      }});
  }
  faults.push_back(
      {std::to_string(kConcurrentWriters) + " concurrent builds", [](const TempDir& dir) {
         make_test(dir, 20);
         TempDir logs;
         std::vector<std::string> commands;
         std::string build =
             cd_into(dir) + shell_quote(QUIZGATE_ADMIN_BIN) + " build --keep-order ";
         for (int i = 0; i < kConcurrentWriters; ++i) {
           std::string source = logs.file("source" + std::to_string(i) + ".txt");
           logs.write("source" + std::to_string(i) + ".txt", source_of_writer(i));
           commands.push_back(build + shell_quote(source));
         }
         std::vector<int> statuses = run_together(logs, commands);
         for (int i = 0; i < kConcurrentWriters; ++i)
           EXPECT_EQ(statuses[static_cast<size_t>(i)], 0)
               << i << ": " << logs.read("out." + std::to_string(i));
         // One build's bank, and that build's key with it: as its writer builds alone.
         std::string bank = dir.read(kQuestionBankFile);
         std::set<std::string> writers;
         std::regex writer("Writer (\\d+),");
         for (std::sregex_iterator m(bank.begin(), bank.end(), writer), end; m != end; ++m)
           writers.insert((*m)[1]);
         ASSERT_EQ(writers.size(), 1u) << bank;
         TempDir alone;
         int status = -1;
         harness::run(cd_into(alone) + shell_quote(QUIZGATE_ADMIN_BIN) + " build --keep-order " +
                          shell_quote(logs.file("source" + *writers.begin() + ".txt")) +
                          " > /dev/null 2>&1",
                      &status);
         ASSERT_EQ(status, 0);
         EXPECT_EQ(bank, alone.read(kQuestionBankFile));
         EXPECT_EQ(dir.read(kAnswerKeyFile), alone.read(kAnswerKeyFile));
         EXPECT_EQ(interrupted_change(dir.path()), std::vector<std::string>());
         EXPECT_EQ(temporaries(dir), 0);
       }});
  return faults;
}

INSTANTIATE_TEST_SUITE_P(Concurrent, Faults, ::testing::ValuesIn(concurrent_faults()), RowName());

// Makes a bank of fifteen in dir, starts quizgate there and waits for its first screen.
bool start_on_a_bank_of_fifteen(Terminal& t, const TempDir& dir) {
  make_test(dir, 15);
  t.start(quizgate_in(dir), dir.path());
  return t.wait_text("Enter Password");
}

// Waits for each question screen in turn and answers it with digit.
void answer_every_question(Terminal& t, char digit) {
  for (int n = 1; n <= 15; ++n) {
    ASSERT_TRUE(wait_question(t, n)) << t.last_screen_text();
    t.type(std::string(1, digit));
    t.key("Enter");
  }
}

std::vector<Fault> phase_faults() {
  return {
      // The key is the one the test started with, whatever happens to the file meanwhile.
      {"the key changed in place between counting and scoring",
       [](const TempDir& dir) {
         Terminal t;
         ASSERT_TRUE(start_on_a_bank_of_fifteen(t, dir));
         t.type(kUser);
         ASSERT_TRUE(t.wait_text("Your choice is answer #"));
         dir.write(kAnswerKeyFile, std::string(15, static_cast<char>(answer_code('4'))));
         for (int n = 1; n <= 15; ++n) {
           char right = 0;
           ASSERT_TRUE(t.wait_for([&](const Screen& s) {
             size_t at = s.text().find("(key ");
             if (s.row(1) != " Question #" + std::to_string(n) || at == std::string::npos ||
                 !s.contains("Your choice is answer #"))
               return false;
             right = s.text()[at + 5];
             return true;
           })) << t.last_screen_text();
           t.type(std::string(1, right));
           t.key("Enter");
         }
         ASSERT_TRUE(t.wait_text("You have answered 15 questions out of 15 correctly."))
             << t.last_screen_text();
         t.type("n");
         EXPECT_EQ(t.wait_exit(), 0);
       }},
      // The review shows the texts that were asked, whatever happens to the file meanwhile.
      {"the bank emptied in place between asking and the review",
       [](const TempDir& dir) {
         Terminal t;
         ASSERT_TRUE(start_on_a_bank_of_fifteen(t, dir));
         t.type(kUser);
         answer_every_question(t, '1');
         ASSERT_TRUE(t.wait_text("(y/n)"));
         dir.write(kQuestionBankFile, "");
         t.type("y");
         for (int n = 1; n <= 15; ++n) {
           ASSERT_TRUE(t.wait_for([&](const Screen& s) {
             return s.row(0) == " Question #" + std::to_string(n) &&
                    s.row(2).rfind("Bank question ", 0) == 0 && s.contains("Your answer is #1.");
           })) << t.last_screen_text();
           t.key("Enter");
         }
         EXPECT_EQ(t.wait_exit(), 0);
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(Phases, Faults, ::testing::ValuesIn(phase_faults()), RowName());

// The process id of the program running in t: the one its wrapper started, which execs
// the program, or that one's child.
std::string program_pid(Terminal& t) {
  std::string pid = harness::run("cat " + shell_quote(t.dir() + "/pid"));
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  std::string child = harness::run("pgrep -P " + pid + " | head -n 1");
  while (!child.empty() && child.back() == '\n') child.pop_back();
  return child.empty() ? pid : child;
}

// A table of cases, each a few lines: longer than a function of the program may be.
// NOLINTNEXTLINE(readability-function-size)
std::vector<Fault> input_faults() {
  std::vector<Fault> faults;
  // End of input on every screen: the program ends at once, with status 0.
  struct Cut {
    const char* name;
    std::string keys;
    const char* last;  // the last screen's text
  };
  const Cut cuts[] = {
      {"end of input at the password", "abc", "Enter Password"},
      {"end of input at the refusal", "wrong!", "Invalid Password"},
      {"end of input at a question", kUser + "1\n2\n", "Question #3"},
      {"end of input at the results",
       kUser + std::string("1\n").append("1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n"), "(y/n)"},
      {"end of input in the review", kUser + "1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\ny\n\n",
       " Question #3"},
      {"end of input at the new password", kInstructor + "ab", "Type The New User Password"},
      {"end of input at the verification", kInstructor + "abcdefab", "Verify The Password"},
  };
  for (const Cut& c : cuts) {
    faults.push_back({c.name, [c](const TempDir& dir) {
                        make_test(dir, 15);
                        std::string before = dir.read(kPasswordFile);
                        int status = -1;
                        std::string out = run_piped(dir, c.keys, &status);
                        EXPECT_EQ(status, 0);
                        EXPECT_NE(out.find(c.last), std::string::npos) << out;
                        EXPECT_EQ(dir.read(kPasswordFile), before);
                      }});
  }
  faults.push_back({"keys typed ahead of the screens", [](const TempDir& dir) {
                      Terminal t;
                      ASSERT_TRUE(start_on_a_bank_of_fifteen(t, dir));
                      t.type(kUser);
                      ASSERT_TRUE(t.wait_text("Your choice is answer #"));
                      std::string all;
                      for (int n = 1; n <= 15; ++n) all += "3\r";
                      all += "y";
                      for (int n = 1; n <= 15; ++n) all += "\r";
                      t.type(all);
                      EXPECT_EQ(t.wait_exit(), 0) << t.last_screen_text();
                      Screen s = t.screen();
                      EXPECT_EQ(s.row(0), " Question #15");
                      EXPECT_TRUE(s.contains("Your answer is #3.")) << s.text();
                    }});
  // A whole run pasted at the password screen, all its keys in one write, ends as the same
  // keys typed one by one, each once its screen is there. The fifteen questions are alike,
  // so that the screens do not depend on the order they are drawn in.
  struct Paste {
    const char* name;
    bool review;
  };
  const Paste pastes[] = {{"a whole run pasted, ending at the results", false},
                          {"a whole run pasted, through the review", true}};
  for (const Paste& p : pastes) {
    faults.push_back({p.name, [p](const TempDir& dir) {
                        std::string bank = harness::bank_of(15, [](int) {
                          return std::string(
                              "\r\nThe same question (key 3)\r\n1) one\r\n2) two\r\n3) "
                              "three\r\n4) four\r\n");
                        });
                        auto answer = [](int n) { return n % 2 ? '3' : '1'; };
                        auto last_screen = [&](const TempDir& d, bool pasted) {
                          harness::write_lab(d, bank, harness::key_of(15, [](int) { return 3; }));
                          Terminal t;
                          t.start(quizgate_in(d), d.path());
                          EXPECT_TRUE(t.wait_text("Enter Password"));
                          if (pasted) {
                            std::string all = kUser;
                            for (int n = 1; n <= 15; ++n) all += std::string(1, answer(n)) + "\r";
                            all += p.review ? "y" + std::string(15, '\r') : "n";
                            t.paste(all);
                          } else {
                            t.type(kUser);
                            for (int n = 1; n <= 15; ++n) {
                              EXPECT_TRUE(wait_question(t, n)) << t.last_screen_text();
                              t.type(std::string(1, answer(n)));
                              t.key("Enter");
                            }
                            EXPECT_TRUE(t.wait_text("(y/n)")) << t.last_screen_text();
                            t.type(p.review ? "y" : "n");
                            for (int n = 1; p.review && n <= 15; ++n) {
                              EXPECT_TRUE(t.wait_for([&](const Screen& s) {
                                return s.row(0) == " Question #" + std::to_string(n) &&
                                       s.contains("Press <Enter> to continue.");
                              })) << t.last_screen_text();
                              t.key("Enter");
                            }
                          }
                          EXPECT_EQ(t.wait_exit(), 0) << t.last_screen_text();
                          return t.screen();
                        };
                        TempDir typed_dir;
                        Screen typed = last_screen(typed_dir, false);
                        Screen pasted = last_screen(dir, true);
                        EXPECT_EQ(pasted.text(), typed.text());
                        if (p.review) {
                          EXPECT_EQ(pasted.row(0), " Question #15");
                          EXPECT_TRUE(pasted.contains("Your answer is #3.")) << pasted.text();
                        } else {
                          EXPECT_EQ(pasted.row(0),
                                    "You have answered 8 questions out of 15 correctly.");
                        }
                        ASSERT_EQ(pasted.cells.size(), typed.cells.size());
                        for (size_t r = 0; r < typed.cells.size(); ++r)
                          for (size_t c = 0; c < typed.cells[r].size(); ++c) {
                            EXPECT_EQ(pasted.cells[r][c].fg, typed.cells[r][c].fg) << r << "," << c;
                            EXPECT_EQ(pasted.cells[r][c].bg, typed.cells[r][c].bg) << r << "," << c;
                          }
                      }});
  }
  faults.push_back({"the controlling terminal closed", [](const TempDir& dir) {
                      Terminal t;
                      ASSERT_TRUE(start_on_a_bank_of_fifteen(t, dir));
                      t.type(kInstructor);
                      ASSERT_TRUE(t.wait_text("Type The New User Password"));
                      std::string before = dir.read(kPasswordFile);
                      // This terminal's program, not the newest quizgate of a parallel run.
                      std::string pid = program_pid(t);
                      ASSERT_FALSE(pid.empty());
                      harness::run("tmux -S " + shell_quote(t.dir() + "/socket") + " kill-server");
                      // Gone within the timeout, and the file untouched.
                      harness::run("for i in $(seq 500); do kill -0 " + pid +
                                   " 2>/dev/null || break; sleep 0.01; done");
                      EXPECT_NE(harness::run("kill -0 " + pid + " 2>&1; echo $?"), "0\n");
                      EXPECT_EQ(dir.read(kPasswordFile), before);
                      EXPECT_EQ(temporaries(dir), 0);
                    }});
  return faults;
}

INSTANTIATE_TEST_SUITE_P(Input, Faults, ::testing::ValuesIn(input_faults()), RowName());

std::vector<Fault> terminal_faults() {
  std::vector<Fault> faults;
  struct Kind {
    const char* name;
    int cols, rows;
    const char* env;
    bool all_blue;  // every cell of the first question's screen
  };
  const Kind kinds[] = {
      {"a terminal of 40x10", 40, 10, "", false},
      {"a terminal of 200x60", 200, 60, "", true},
      {"TERM unset", 80, 25, "unset TERM; ", false},
      {"TERM=dumb", 80, 25, "TERM=dumb; export TERM; ", false},
      {"TERM unknown", 80, 25, "TERM=no-such-terminal; export TERM; ", false},
  };
  for (const Kind& k : kinds) {
    faults.push_back({k.name, [k](const TempDir& dir) {
                        make_test(dir, 15, -1, true);
                        Terminal t(k.cols, k.rows);
                        t.start(k.env + quizgate_in(dir), dir.path());
                        ASSERT_TRUE(t.wait_text("Enter Password")) << t.last_screen_text();
                        t.type(kUser);
                        for (int n = 1; n <= 15; ++n) {
                          ASSERT_TRUE(t.wait_for([&](const Screen& s) {
                            // Without a terminal that clears, screens follow each other.
                            std::string text = s.text();
                            size_t at = text.rfind(" Question #" + std::to_string(n) + " Q");
                            return at != std::string::npos &&
                                   text.find("Your choice is answer #", at) != std::string::npos;
                          })) << n
                              << "\n"
                              << t.last_screen_text();
                          if (k.all_blue && n == 1) {
                            Screen s = t.screen();
                            ASSERT_EQ(s.cells.size(), static_cast<size_t>(k.rows));
                            for (const auto& row : s.cells)
                              for (const auto& cell : row) ASSERT_EQ(cell.bg, 4);
                          }
                          t.type("2");
                          t.key("Enter");
                        }
                        ASSERT_TRUE(t.wait_text("(y/n)")) << t.last_screen_text();
                        t.type("n");
                        EXPECT_EQ(t.wait_exit(), 0);
                        EXPECT_EQ(t.stty_before(), t.stty_after());
                      }});
  }
  // A bank's bytes that a terminal would obey: the alternate screen, a hidden cursor and a
  // new window title. They are shown as stand-ins, and the terminal is as it was after.
  faults.push_back({"a bank that holds commands to the terminal", [](const TempDir& dir) {
                      const std::string commands = "\x1b[?1049h\x1b[?25l\x1b]2;pwned\a";
                      std::string bank = harness::bank_of(15, [&](int q) {
                        return "\r\nBank question " + std::to_string(q) + " (key " +
                               std::to_string(right_answer(q)) + ")" + commands +
                               "\r\n1) one\r\n2) two\r\n3) three\r\n4) four\r\n";
                      });
                      harness::write_lab(dir, bank, harness::key_of(15, right_answer));
                      Terminal t;
                      t.start(quizgate_in(dir), dir.path());
                      ASSERT_TRUE(t.wait_text("Enter Password")) << t.last_screen_text();
                      std::string title = t.pane_format("#{pane_title}");
                      t.type(kUser);
                      // Obeyed, the commands would move the screen away from where the
                      // question starts: only its last line is waited for.
                      ASSERT_TRUE(t.wait_text("Your choice is answer #")) << t.last_screen_text();
                      EXPECT_TRUE(t.screen().contains("?[?1049h?[?25l?]2;pwned?"))
                          << t.last_screen_text();
                      EXPECT_EQ(t.pane_format("#{alternate_on}"), "0");
                      // The rest of the run, the review showing each text again, typed ahead.
                      std::string rest;
                      for (int n = 1; n <= 15; ++n) rest += "1\r";
                      t.type(rest + "y" + std::string(15, '\r'));
                      EXPECT_EQ(t.wait_exit(), 0);
                      EXPECT_EQ(t.pane_format("#{alternate_on}"), "0");
                      EXPECT_EQ(t.pane_format("#{cursor_flag}"), "1");
                      EXPECT_EQ(t.pane_format("#{pane_title}"), title);
                    }});
  return faults;
}

INSTANTIATE_TEST_SUITE_P(Terminals, Faults, ::testing::ValuesIn(terminal_faults()), RowName());

// The lab's language. Small tests as a Spanish and a Russian teacher write them: true-false
// questions and questions of three options, laid out as build lays them out.
struct BankQuestion {
  const char* text;
  std::vector<const char*> options;
  int right;  // 1..
};

const std::vector<BankQuestion> kSpanishTest = {
    {"La Tierra gira alrededor del Sol.", {"Verdadero", "Falso"}, 1},
    {"¿Cuál es la capital de Perú?", {"Quito", "Lima", "Bogotá"}, 2},
    {"El agua hierve a 50 °C al nivel del mar.", {"Verdadero", "Falso"}, 2},
    {"¿Quién escribió «Don Quijote de la Mancha»?", {"Lope de Vega", "Góngora", "Cervantes"}, 3},
    {"¿Cuántos lados tiene un hexágono?", {"Seis", "Ocho", "Cinco"}, 1},
    {"En Brasil la lengua oficial es el portugués.", {"Verdadero", "Falso"}, 1},
    {"¿Qué río pasa por Sevilla?", {"El Ebro", "El Guadalquivir", "El Tajo"}, 2},
    {"La ballena es un mamífero.", {"Verdadero", "Falso"}, 1},
    {"¿Cuándo llegó Colón a América?", {"1492", "1521", "1808"}, 1},
    {"¿Cuál es el plural de «lápiz»?", {"Lápizes", "Lápices", "Lápiz"}, 2},
    {"El pingüino es un ave.", {"Verdadero", "Falso"}, 1},
    {"¿Qué planeta es el más cercano al Sol?", {"Venus", "Marte", "Mercurio"}, 3},
    {"Lisboa es la capital de Portugal.", {"Verdadero", "Falso"}, 1},
    {"¿Cuánto es siete por ocho?", {"54", "56", "58"}, 2},
    {"La fotosíntesis ocurre en las raíces.", {"Verdadero", "Falso"}, 2},
};

const std::vector<BankQuestion> kRussianTest = {
    {"Волга впадает в Каспийское море.", {"Верно", "Неверно"}, 1},
    {"Кто написал роман \"Война и мир\"?",
     {"Ф. М. Достоевский", "Л. Н. Толстой", "А. П. Чехов"},
     2},
    {"Чему равно 7 умножить на 8?", {"54", "56", "58"}, 2},
    {"Москва является столицей России.", {"Верно", "Неверно"}, 1},
    {"Какая планета первая от Солнца?", {"Венера", "Марс", "Меркурий"}, 3},
    {"Дельфин является млекопитающим.", {"Верно", "Неверно"}, 1},
    {"В каком году Гагарин полетел в космос?", {"1957", "1961", "1969"}, 2},
    {"Вода замерзает при 0 °C.", {"Верно", "Неверно"}, 1},
    {"Сколько сторон у шестиугольника?", {"Шесть", "Восемь", "Пять"}, 1},
    {"Кто открыл периодический закон?", {"Д. И. Менделеев", "М. В. Ломоносов", "И. П. Павлов"}, 1},
    {"Озеро Байкал находится в России.", {"Верно", "Неверно"}, 1},
    {"Какой город стоит на Волге?", {"Омск", "Тула", "Казань"}, 3},
    {"Ёж зимой впадает в спячку.", {"Верно", "Неверно"}, 1},
    {"Сколько дней в неделе?", {"5", "7", "10"}, 2},
    {"Солнце вращается вокруг Земли.", {"Верно", "Неверно"}, 2},
};

// What the student reads in a language, as the terminal shows it; %d and %c as in the
// catalogs.
struct Language {
  const char* password;
  const char* invalid;
  const char* database_error;
  const char* new_password;
  const char* verify;
  const char* heading;  // "Pregunta %d"
  const char* choose;
  const char* prompt;    // as printed, before the digit typed
  const char* answered;  // for more than one right answer
  const char* satisfactory;
  const char* review_prompt;
  const char* yes;
  const char* your_answer;
  const char* correct;
  const char* press_enter;
};

const Language kSpanish = {"Introduce la contraseña",
                           "Contraseña incorrecta",
                           "Error en la base de datos. Consulta al profesor.",
                           "Escribe la nueva contraseña de usuario",
                           "Vuelve a escribir la contraseña",
                           " Pregunta %d",
                           "Elige la respuesta:",
                           "Tu respuesta: ",
                           "Has respondido correctamente %d preguntas de 15.",
                           "Tu resultado es satisfactorio.",
                           "¿Quieres revisar la prueba? (s/n)",
                           "s",
                           "Tu respuesta es la %c.",
                           "La respuesta correcta es la %c.",
                           "Pulsa <Intro> para continuar."};
const Language kRussian = {"Введите пароль",
                           "Неверный пароль",
                           "Ошибка базы данных. Обратитесь к преподавателю.",
                           "Введите новый пароль пользователя",
                           "Повторите пароль",
                           " Вопрос %d",
                           "Выберите ответ:",
                           "Ваш ответ: ",
                           "Вы правильно ответили на %d вопросов из 15.",
                           "Ваш результат удовлетворительный.",
                           "Хотите просмотреть тест? (д/н)",
                           "д",
                           "Ваш ответ: %c.",
                           "Правильный ответ: %c.",
                           "Нажмите <Enter>, чтобы продолжить."};
const Language kEnglish = {"Enter Password",
                           "Invalid Password",
                           "Database error. You have to consult with the instructor.",
                           "Type The New User Password",
                           "Verify The Password",
                           " Question #%d",
                           "Choose the answer:",
                           "Your choice is answer #",
                           "You have answered %d questions out of 15 correctly.",
                           "Your results are satisfactory.",
                           "Do you want to review the test?(y/n)",
                           "y",
                           "Your answer is #%c.",
                           "The correct answer is #%c.",
                           "Press <Enter> to continue."};

struct LanguageLab {
  std::string name;
  const char* settings;  // the lab's language and code page
  const std::vector<BankQuestion>* test;
  const Language* says;
  const char* code_page;  // the bank's, or "" for UTF-8
  const char* env;        // the student's environment
  friend void PrintTo(const LanguageLab& c, std::ostream* os) { *os << c.name; }
};

std::string text_of(const BankQuestion& q) {
  std::string text = std::string("\n\n") + q.text + "\n\n";
  for (size_t k = 0; k < q.options.size(); ++k)
    text += std::to_string(k + 1) + ". " + q.options[k] + "\n";
  return text;
}

class Languages : public ::testing::TestWithParam<LanguageLab> {
 protected:
  // The lab's test in dir, in its code page, with the key of key_entries entries.
  void make_lab(int key_entries = 15) {
    const LanguageLab& c = GetParam();
    CodePage cp;
    if (*c.code_page) {
      ASSERT_TRUE(make_code_page(c.code_page, "UTF-8", &cp, nullptr));
    }
    std::string bank, key, err;
    for (const BankQuestion& q : *c.test) {
      std::string text = text_of(q), missing;
      if (*c.code_page) {
        ASSERT_TRUE(encode(std::string(text), cp, &text, &missing)) << missing;
      }
      bank += text + static_cast<char>(kSeparator);
    }
    harness::write_lab(dir, bank,
                       harness::key_of(key_entries, [&](int q) { return (*c.test)[q - 1].right; }));
    dir.write("quizgate.conf", std::string(c.settings) + "instructor_password = " +
                                   hash_password(kInstructor, &err) + "\n");
  }
  void start(Terminal& t) {
    t.start(std::string("export LC_ALL=C.UTF-8; ") + GetParam().env +
                quizgate_in(dir, QUIZGATE_LANGUAGE_BIN),
            dir.path());
    ASSERT_TRUE(t.wait_for([&](const Screen& s) { return s.row(1) == GetParam().says->password; }))
        << t.last_screen_text();
  }
  // The question on the screen, by its text's line: row 3 of a question screen, row 2 of a
  // review screen.
  const BankQuestion* shown(const Screen& s, int row = 3) {
    for (const BankQuestion& q : *GetParam().test)
      if (s.row(row) == q.text) return &q;
    return nullptr;
  }
  TempDir dir;
};

// Every screen a student meets, in the lab's language: the password, each question (a digit
// the question lacks shows it again), the results with the language's own keys, the review.
TEST_P(Languages, EveryScreenOfTheTest) {
  const Language& says = *GetParam().says;
  make_lab();
  Terminal t;
  start(t);
  t.type(kUser);
  std::map<std::string, std::pair<int, int>> given;  // text: the answer given, the right one
  for (int n = 1; n <= 15; ++n) {
    const BankQuestion* q = nullptr;
    ASSERT_TRUE(t.wait_for([&](const Screen& s) {
      q = shown(s);
      return s.row(1) == fill(says.heading, {std::to_string(n)}) && q != nullptr &&
             s.contains(std::string(says.choose) + "\n" + std::string(trim_right(says.prompt)));
    })) << n
        << "\n"
        << t.last_screen_text();
    auto options = static_cast<int>(q->options.size());
    if (n == 1) {
      // The digit after the last option's: the screen again, the question unanswered.
      std::string beyond = std::to_string(options + 1);
      t.type(beyond);
      ASSERT_TRUE(t.wait_text(says.prompt + beyond)) << t.last_screen_text();
      t.key("Enter");
      ASSERT_TRUE(t.wait_for([&](const Screen& s) {
        return s.row(1) == fill(says.heading, {"1"}) && s.contains(trim_right(says.prompt)) &&
               !s.contains(says.prompt + beyond);
      })) << t.last_screen_text();
    }
    int answer = n <= 9 ? q->right : q->right % options + 1;
    given[q->text] = {answer, q->right};
    t.type(std::to_string(answer));
    t.key("Enter");
  }
  ASSERT_TRUE(t.wait_text(says.review_prompt)) << t.last_screen_text();
  Screen results = t.screen();
  EXPECT_EQ(results.row(0), fill(says.answered, {"9"}));
  EXPECT_EQ(results.row(2), says.satisfactory);
  EXPECT_EQ(results.row(4), says.review_prompt);
  // Keys of another language, and the upper-case one, are not this one's.
  t.type(std::string(says.yes) == "y" ? "sY" : "yS");
  t.type(says.yes);
  for (int n = 1; n <= 15; ++n) {
    const BankQuestion* q = nullptr;
    ASSERT_TRUE(t.wait_for([&](const Screen& s) {
      q = shown(s, 2);
      return s.row(0) == fill(says.heading, {std::to_string(n)}) && q != nullptr &&
             s.contains(says.press_enter);
    })) << n
        << "\n"
        << t.last_screen_text();
    auto [answer, right] = given[q->text];
    EXPECT_TRUE(t.screen().contains(fill(says.your_answer, {std::to_string(answer)}) + "\n" +
                                    fill(says.correct, {std::to_string(right)}) + "\n\n" +
                                    says.press_enter))
        << t.last_screen_text();
    t.key("Enter");
  }
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_EQ(t.stty_before(), t.stty_after());
}

// The other screens: a wrong password, the database error and the instructor's password
// change.
TEST_P(Languages, TheRefusalTheDatabaseErrorAndThePasswordChange) {
  const Language& says = *GetParam().says;
  make_lab(14);
  {
    Terminal t;
    start(t);
    t.type("wrong!");
    ASSERT_TRUE(t.wait_for([&](const Screen& s) { return s.row(3) == says.invalid; }))
        << t.last_screen_text();
    t.key("Enter");
    EXPECT_EQ(t.wait_exit(), 0);
  }
  {
    Terminal t;
    start(t);
    t.type(kUser);
    ASSERT_TRUE(t.wait_for([&](const Screen& s) { return s.row(0) == says.database_error; }))
        << t.last_screen_text();
    t.key("Enter");
    EXPECT_EQ(t.wait_exit(), 0);
  }
  Terminal t;
  start(t);
  t.type(kInstructor);
  ASSERT_TRUE(t.wait_for([&](const Screen& s) { return s.row(1) == says.new_password; }))
      << t.last_screen_text();
  t.type("Lab-42");
  ASSERT_TRUE(t.wait_for([&](const Screen& s) { return s.row(3) == says.verify; }))
      << t.last_screen_text();
  t.type("Lab-42");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_EQ(read_password(dir.file(kPasswordFile)), password_from("Lab-42"));
}

// Whatever the student's LANG, LC_ALL, LC_MESSAGES and LANGUAGE say, the lab's language (or
// the program's English, in a lab without one) is the one shown.
const char kStudentsOwn[] = "export LANG=de_DE.UTF-8 LC_MESSAGES=fr_FR.UTF-8 LANGUAGE=ru:es; ";

INSTANTIATE_TEST_SUITE_P(
    Labs, Languages,
    ::testing::Values(
        LanguageLab{"Spanish in UTF-8", "language = es\n", &kSpanishTest, &kSpanish, "", ""},
        LanguageLab{"Spanish in CP1252", "language = es\ncode_page = CP1252\n", &kSpanishTest,
                    &kSpanish, "CP1252", ""},
        LanguageLab{"Russian in CP866", "language = ru\ncode_page = CP866\n", &kRussianTest,
                    &kRussian, "CP866", ""},
        LanguageLab{"Russian in UTF-8", "language = ru\n", &kRussianTest, &kRussian, "", ""},
        LanguageLab{"Spanish whatever the student's locale", "language = es\n", &kSpanishTest,
                    &kSpanish, "", kStudentsOwn},
        LanguageLab{"English without a language whatever the student's locale", "", &kSpanishTest,
                    &kEnglish, "", kStudentsOwn}),
    RowName());

}  // namespace
}  // namespace quizgate
