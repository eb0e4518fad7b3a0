// The student's program end to end: piped keys for the gate's decisions, and a real
// terminal for the screens, the colours and the terminal's state.
#include "main.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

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

// The tests join this text directly to later keys, so its length matters: make() reads
// kPasswordLength characters from it, and keys beyond those belong to the next screen.
const std::string kUser = "abc123";
// The build supplies this password. It has to fill the gate's entry exactly, because tests write
// the following keys straight after it, as in kInstructor + "new111"; a shorter or longer one
// would shift every key that follows.
const std::string kInstructor = TEST_INSTRUCTOR_PASSWORD;

// Builds a Password the way the program stores it, with characters at indexes 1 to
// kPasswordLength: six[0] goes to p[1]. The empty braces give index 0, which the loop skips, a
// definite value. The argument must hold at least kPasswordLength characters, since string_view
// indexing is not range checked.
Password make(std::string_view six) {
  Password p{};
  for (int i = 1; i <= kPasswordLength; ++i)
    p[i] = static_cast<unsigned char>(six[static_cast<size_t>(i - 1)]);
  return p;
}

// The right answer of question q in the made-up banks.
int right_answer(int q) {
  // The answers cycle through 2, 3, 4, 1 as q counts from 1: question 1 has answer 2, question 3
  // has answer 4 and question 4 has answer 1. The result stays within 1 to 4.
  return q % 4 + 1;
}

// A bank of kolvo questions whose texts name their number and their right answer, its key
// of key_entries codes, and the user password.
void make_test(const TempDir& dir, int kolvo, int key_entries = -1, bool compact = false) {
  // A negative key_entries means one key entry per question; another value makes bank and key
  // disagree on purpose. The ASSERT at the end returns from this helper only, so a calling test
  // carries on after a failure here.
  std::string bank, key;
  for (int q = 1; q <= kolvo; ++q) {
    // The compact form leaves out the line breaks and the key hint, so tests that read the right
    // answer from the screen cannot use it.
    if (compact) {  // one line, for small screens
      bank += " Q" + std::to_string(q) + " 1) a 2) b 3) c 4) d" + static_cast<char>(kSeparator);
      continue;
    }
    // The "(key N)" hint travels with the question text to the screen, where key_on_screen() and
    // the phase faults read it back. That lets a test answer rightly without knowing which bank
    // question it was given.
    bank += "\r\nBank question " + std::to_string(q) + " (key " + std::to_string(right_answer(q)) +
            ")\r\n1) one\r\n2) two\r\n3) three\r\n4) four\r\n" +
            std::string(1, static_cast<char>(kSeparator));
  }
  if (key_entries < 0) key_entries = kolvo;
  // Entry q of the key belongs to question q of the bank. Each is the digit character run through
  // answer_code(), so question 1 is stored as answer_code('2').
  for (int q = 1; q <= key_entries; ++q)
    key.push_back(static_cast<char>(answer_code(static_cast<char>('0' + right_answer(q)))));
  dir.write(kQuestionBankFile, bank);
  dir.write(kAnswerKeyFile, key);
  std::string err;
  ASSERT_TRUE(write_password(dir.file(kPasswordFile), make(kUser), &err)) << err;
}

// The cd comes first because the program finds its data files in the current directory. The exec
// puts the program in the shell's place, so signals and the exit status are the program's own and
// not those of a shell around it.
std::string quizgate_in(const TempDir& dir) {
  return "cd " + shell_quote(dir.path()) + " && exec " + shell_quote(QUIZGATE_BIN);
}

// Runs quizgate with keys as its standard input; its output and exit status.
std::string run_piped(const TempDir& dir, const std::string& keys, int* status) {
  // The keys go through a file in the same directory, so the program meets end of input right
  // after the last key. The redirection in the next line is opened after the cd, which is why the
  // bare name "keys" is enough.
  dir.write("keys", keys);
  return harness::run(quizgate_in(dir) + " < keys", status);
}

// Each case gets its own directory and a full valid test, so only the stored password and the keys
// differ. The checks are for a piece of text in the output, the prompt at its very start, and
// status 0 even for a refusal.
TEST(Gate, DecidesOnSixKeys) {
  struct Case {
    const char* name;
    std::string stored;  // the user password in the file; "" for no file
    std::string keys;
    const char* expect;
  };
  // An x after six wrong keys is the key that the refusal waits for. In the 0xff case the x also
  // ends the last escape, because it is not a hexadecimal digit.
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
    // make_test() has already written a password file, so the case without one has to delete it
    // again; the other cases write their own password over it.
    if (c.stored.empty()) {
      unlink(dir.file(kPasswordFile).c_str());
    } else {
      std::string err;
      ASSERT_TRUE(write_password(dir.file(kPasswordFile), make(c.stored), &err));
    }
    int status = -1;
    std::string out = run_piped(dir, c.keys, &status);
    EXPECT_NE(out.find(c.expect), std::string::npos) << out;
    // Searching backwards from position 0 can only match at the start, so this says that the
    // output begins with the prompt, with nothing printed before it.
    EXPECT_EQ(out.rfind("\nEnter Password\n", 0), 0u) << out;
    EXPECT_EQ(status, 0);
  }
}

// The results are drawn once after the last answer and once more for each of Y, N and x, which
// makes 1 + 3 = 4; the final n ends the program without another drawing.
TEST(Results, AWrongKeyDrawsTheScreenAgain) {
  TempDir dir;
  make_test(dir, 15);
  std::string keys = kUser;
  for (int n = 0; n < 15; ++n) keys += "1\n";
  int status = -1;
  std::string out = run_piped(dir, keys + "YNxn", &status);
  EXPECT_EQ(status, 0);
  size_t shown = 0;
  // Counts occurrences by restarting one character past the last match. The assignment inside the
  // condition both moves the position and stops the loop at npos.
  for (size_t at = 0; (at = out.find("questions out of 15 correctly.", at)) != std::string::npos;
       ++at)
    ++shown;
  EXPECT_EQ(shown, 4u) << out;
  EXPECT_EQ(out.find("Your answer is #"), std::string::npos);  // "n" ends without the review
}

TEST(Gate, RefusesArguments) {
  // Starting from -1 means that a status which was never filled in cannot pass for the expected
  // one.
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
  // One prompt for each round: new111 against new112 disagrees, the pair with Enter in it agrees
  // but is turned down, and the third pair is taken. "ne\rw11" is still six keys, as \r is a
  // single character.
  EXPECT_EQ(asked, 3u) << out;
  // Reading the file back through read_password() checks what the gate would see at the next
  // start, and the size check that follows pins the length of the file.
  EXPECT_EQ(read_password(dir.file(kPasswordFile)), make("new111"));
  EXPECT_EQ(dir.read(kPasswordFile).size(), 240u);
}

TEST(PasswordChange, FailedWriteKeepsTheOldFileAndFails) {
  TempDir dir;
  make_test(dir, 20);
  std::string before = dir.read(kPasswordFile);
  // The keys file has to exist before the command runs, because the size limit set there would
  // also stop the shell from writing it.
  dir.write("keys", kInstructor + "new111new111x");
  int status = -1;
  // A file-size limit below the file's 240 bytes, with SIGXFSZ ignored so the program
  // lives to report it.
  std::string out =
      harness::run("cd " + shell_quote(dir.path()) + " && trap '' XFSZ && ulimit -f 0 && " +
                       shell_quote(QUIZGATE_BIN) + " < keys",
                   &status);
  // An ignored signal stays ignored in a program the shell starts. The write then fails with an
  // error that the program can report, and it exits with 1 instead of dying from the signal.
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("The password was not changed: cannot write system.cfg"), std::string::npos)
      << out;
  EXPECT_EQ(dir.read(kPasswordFile), before);
  // grep -c prints 0 but exits with 1 when nothing matches; the "|| true" keeps that from counting
  // as a failed command. No temporary file may outlive the failed write.
  EXPECT_EQ(harness::run("ls -A " + shell_quote(dir.path()) + " | grep -c tmp- || true"), "0\n");
}

// A student at a terminal.
class Session : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so no files or terminal state carry over. The
  // directory is declared before the terminal and is therefore destroyed after it.
  TempDir dir;
  Terminal term;

  void start(const std::string& env = "") { term.start(env + quizgate_in(dir), dir.path()); }

  // Waits for the prompt before typing, so that the keys reach the password screen. It also takes
  // fewer than six characters: "" only waits for the prompt, and "abc" leaves the entry half done
  // for the test to finish.
  void enter_password(const std::string& six) {
    ASSERT_TRUE(term.wait_text("Enter Password")) << term.last_screen_text();
    term.type(six);
  }

  // The right answer shown in the question on the screen.
  int key_on_screen() {
    // Returns 0 when the screen shows no hint, a value no question has, so that the caller's check
    // for at least 1 catches it.
    std::smatch m;
    // The text needs a variable of its own because the match object points into the searched
    // string, which must live until m[1] has been read.
    std::string text = term.screen().text();
    if (!std::regex_search(text, m, std::regex("\\(key (\\d)\\)"))) return 0;
    return m[1].str()[0] - '0';
  }

  // While a question is being asked its heading stands in row 1; the review puts it in row 0, so
  // the two screens are not confused. Waiting for the prompt as well makes sure the whole question
  // is drawn before a key is sent.
  bool wait_question(int n) {
    std::string heading = " Question #" + std::to_string(n) + "\n";
    return term.wait_for([&](const Screen& s) {
      return s.row(1).rfind(heading.substr(0, heading.size() - 1), 0) == 0 &&
             s.contains("\nChoose the answer:\nYour choice is answer #");
    });
  }

  // Answers the fifteen questions, the first `right` of them correctly.
  void answer(int right) {
    // The hint is read only after wait_question() has seen the new heading; read earlier, it could
    // still be the previous question's.
    for (int n = 1; n <= 15; ++n) {
      ASSERT_TRUE(wait_question(n)) << term.last_screen_text();
      int key = key_on_screen();
      ASSERT_GE(key, 1);
      // A wrong answer is the next option round the circle, so it is valid input but never the
      // key: key 2 gives 3, and key 4 gives 4 % 4 + 1 = 1.
      int given = n <= right ? key : key % 4 + 1;
      term.type(std::to_string(given));
      term.key("Enter");
    }
  }

  void expect_terminal_restored() {
    // Two empty strings would compare equal, so the saved state must first be shown to hold
    // something.
    EXPECT_FALSE(term.stty_before().empty());
    EXPECT_EQ(term.stty_before(), term.stty_after());
  }
};

TEST_F(Session, PasswordIsTypedWithoutEchoAndRefused) {
  make_test(dir, 20);
  start();
  enter_password("abc");
  ASSERT_TRUE(term.wait_for([&](const Screen& s) { return s.row(1) == "Enter Password"; }));
  // Completes the entry as abc12X, which differs from the stored abc123 only in its last
  // character, so the refusal has to come from comparing all six keys.
  term.type("12X");
  ASSERT_TRUE(term.wait_text("Invalid Password")) << term.last_screen_text();
  Screen s = term.screen();
  // The rows follow from the newlines: one before the prompt leaves row 0 blank, and one after it
  // together with the one before the refusal leaves row 2 blank, which puts the refusal in row 3.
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
  // The file holds the password of the agreeing pair; the mismatched Lab-43 must leave no trace in
  // it.
  EXPECT_EQ(read_password(dir.file(kPasswordFile)), make("Lab-42"));
  expect_terminal_restored();
}

TEST_F(Session, SatisfactoryWithNineRightAnswersAndTheReview) {
  make_test(dir, 20);
  start();
  enter_password(kUser);
  // Nine right answers are the lowest passing result;
  // NotSatisfactoryWithEightAndTheResultsStayInBlue takes the other side of the limit. Change both
  // together if the limit moves.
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
    // The heading is compared as a whole row, so " Question #1" does not match question 10 to 15.
    // The continue line is printed last, which makes it the sign that the screen is complete.
    ASSERT_TRUE(term.wait_for([&](const Screen& sc) {
      return sc.row(0) == heading && sc.contains("Press <Enter> to continue.");
    })) << n
        << "\n"
        << term.last_screen_text();
    int key = key_on_screen();
    // Repeats the rule in answer() to work out what was typed: with nine right, question 9 shows
    // its key twice, while question 10 with key 4 shows answer 1 and correct answer 4. The two
    // formulas must stay the same.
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
  // Colour index 4 is blue. The check comes after the exit, so it shows that the program left the
  // results and their background on the screen.
  EXPECT_EQ(last.cells[0][0].bg, 4);
  expect_terminal_restored();
}

TEST_F(Session, AnswersOutsideOneToFourAndTheTwoCharacterRule) {
  make_test(dir, 15);
  start();
  enter_password(kUser);
  ASSERT_TRUE(wait_question(1));
  // An attempt at a question takes two characters: the first is the answer and the second is
  // thrown away, whatever it is. Here 5 is out of range and the Enter is its second character, so
  // nothing is left over for the repeated question.
  term.type("5");
  term.key("Enter");  // rejected: question 1 again
  ASSERT_TRUE(wait_question(1));
  term.type("23");
  term.key("Enter");  // 2 answers question 1, 3 is thrown away, Enter answers question 2
  // The Enter left from "23" has already been taken as a first character for question 2 and
  // rejected, so the program is now waiting for that attempt's second character.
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
  // The review shows what was recorded for question 1: the 2, not the rejected 5 and not the
  // discarded 3.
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
    // Each round uses its own directory and terminal instead of the fixture's, so that the second
    // one also starts from a fresh screen with its default colours.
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
    // The size is checked first so that the loops really cover the whole 25 by 80 screen, blank
    // cells included. The background check inside is an ASSERT, which stops at the first wrong
    // cell instead of reporting up to 2000 of them.
    ASSERT_EQ(s.cells.size(), 25u);
    for (const auto& row : s.cells) {
      ASSERT_EQ(row.size(), 80u);
      for (const auto& cell : row) {
        ASSERT_EQ(cell.bg, 4) << s.text();
        // The foreground of a blank cell cannot be seen, so only printed characters are checked.
        // Bright white can reach the terminal as colour 15 or as colour 7 in bold, depending on
        // how it is described, and both are accepted.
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
  // A test asks fifteen questions, so fourteen entries are one too few even though bank and key
  // agree. In the second case the key is long enough but promises questions 11 to 20, which the
  // bank does not hold. A null in the last column removes nothing.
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
    // One key is enough to leave the error screen, and the program then ends with status 0, as it
    // does after a refused password.
    t.key("Space");
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(t.stty_before(), t.stty_after());
  }
}

TEST_F(Session, BankOfMoreThan200Questions) {
  make_test(dir, 450);
  start();
  enter_password(kUser);
  // Every answer is taken from the hint in the text shown, so a full score means that each
  // question asked was matched with its own key entry, wherever in the 450 it came from.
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
  // A program ended by a signal is reported as 128 plus the signal's number, so SIGTERM, 15, gives
  // 143. Ctrl-C is tried only at a question, because the password screen takes it as an ordinary
  // key.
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
      // Two of the six keys, so the signal arrives while the program is still reading the password
      // with echo turned off.
      t.type("ab");
    }
    if (c.signal)
      t.signal(c.signal);
    else
      t.key("C-c");
    EXPECT_EQ(t.wait_exit(), c.status);
    EXPECT_EQ(t.stty_before(), t.stty_after());
    // Compares the file with freshly encoded bytes instead of reading the password back, so a
    // change anywhere in the file shows.
    std::string before = password_file_bytes(make(kUser));
    EXPECT_EQ(d.read(kPasswordFile), before);
  }
}

TEST_F(Session, CtrlCIsAKeyAtThePassword) {
  make_test(dir, 15);
  start();
  enter_password("");
  // Ctrl-C and Ctrl-Z must count as the first two of the six keys, with abcd making up the rest.
  // If either still raised its signal, the program would end or stop, and the refusal would not
  // appear.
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
std::map<std::string, int> syscalls_of_a_run(int kolvo) {
  TempDir dir;
  make_test(dir, kolvo);
  std::string keys = kUser;
  for (int n = 0; n < 15; ++n) keys += "1\n";
  // The y opens the review and the fifteen newlines pass its screens, so the count covers a run
  // through every phase.
  keys += "y" + std::string(15, '\n');
  dir.write("keys", keys);
  // With -f and -o, strace starts each line with a process id, which the pattern below relies on:
  // "123 write(1, ..." is counted under write. Lines that do not have this form, such as the one
  // for the exit, are passed over.
  harness::run("cd " + shell_quote(dir.path()) + " && strace -f -qq -o trace " +
               shell_quote(QUIZGATE_BIN) + " < keys > /dev/null");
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
  // Two empty maps would be equal, so a run in which strace recorded nothing has to fail here
  // before the comparison can mean anything.
  EXPECT_GT(small["write"], 30);
  // Compares names as well as counts, so a call that turns up only with the larger bank fails the
  // test just as one that is made more often.
  EXPECT_EQ(small, syscalls_of_a_run(10000));
}

// Faults, as one table: each data file missing, empty, a directory, unreadable and far too
// large; files changed between the phases that read them; writes onto a full disk and
// killed in the middle; end of input on every screen; keys typed ahead; odd terminals.
struct Fault {
  // Only a pointer is kept, so the text must outlive the table. The names are literals, or strings
  // that data_file_faults() keeps in static storage.
  const char* name;
  // Receives an empty directory and lays out its own files in it.
  std::function<void(const TempDir&)> run;
};

// A command run as an unprivileged user when the tests run as root, so that file modes
// are obeyed.
std::string unprivileged(const std::string& command) {
  // Root may read a file whatever its mode, so the unreadable cases would test nothing if they ran
  // as root.
  if (geteuid() != 0) return command;
  // The whole command is quoted into one argument for sh -c, so its cd and exec both run as the
  // other user.
  return "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + shell_quote(command);
}

void make_unreadable(const TempDir& dir, const char* name) {
  // The directory and the other two files are opened up so that the named file is the only
  // obstacle. Its own mode has to be cleared after the loop, which would otherwise make it
  // readable again.
  chmod(dir.path().c_str(), 0755);
  for (const char* f : {kPasswordFile, kAnswerKeyFile, kQuestionBankFile})
    chmod(dir.file(f).c_str(), 0644);
  chmod(dir.file(name).c_str(), 0);
}

// Starts quizgate in dir, types the user password and waits for text.
void expect_after_password(const TempDir& dir, const std::string& text, bool unprivileged_run,
                           const std::string& env = "") {
  Terminal t;
  std::string cmd = quizgate_in(dir);
  if (unprivileged_run) {
    // The build tree may sit where the unprivileged user cannot reach: run a copy.
    harness::run("cp " + shell_quote(QUIZGATE_BIN) + " " + shell_quote(dir.file(".quizgate")));
    cmd = unprivileged("cd " + shell_quote(dir.path()) + " && exec ./.quizgate");
  }
  t.start(env + cmd, dir.path());
  ASSERT_TRUE(t.wait_text("Enter Password")) << t.last_screen_text();
  t.type(kUser);
  ASSERT_TRUE(t.wait_text(text)) << t.last_screen_text();
  // These keys end a refusal or an error screen at once. A run that reached a question goes on,
  // because Enter is not an answer, and is ended by SIGTERM below; that is why both 0 and 143 are
  // accepted as the status.
  t.key("Enter");
  t.key("Enter");
  t.type("n");
  if (t.running() && t.screen().contains("Question #")) t.signal(SIGTERM);
  int status = t.wait_exit();
  EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
  EXPECT_EQ(t.stty_before(), t.stty_after());
}

std::vector<Fault> data_file_faults() {
  std::vector<Fault> faults;
  struct Kind {
    const char* name;
    std::function<void(const TempDir&, const char*)> make;
    bool unprivileged;
  };
  // Only the unreadable kind needs the other user. With five kinds for each of three files, this
  // table yields fifteen faults.
  const Kind kinds[] = {
      {"missing", [](const TempDir& d, const char* f) { unlink(d.file(f).c_str()); }, false},
      {"empty", [](const TempDir& d, const char* f) { d.write(f, ""); }, false},
      {"a directory",
       [](const TempDir& d, const char* f) {
         // mkdir() fails while a file of that name exists, so the file has to go first.
         unlink(d.file(f).c_str());
         mkdir(d.file(f).c_str(), 0755);
       },
       false},
      {"unreadable", make_unreadable, true},
      {"1 GB, sparse",
       [](const TempDir& d, const char* f) {
         // Extending a file this way keeps its contents and adds zero bytes behind them without
         // using disk space for them.
         harness::run("truncate -s 1G " + shell_quote(d.file(f)));
       },
       false},
  };
  struct File {
    const char* name;
    const char* expect;  // after the user password, for every kind but the sparse one
    const char* expect_sparse;
  };
  // The sparse kind has its own column because growth does not hurt every file: the password still
  // stands at the start and the bank still holds its questions, but the key then claims far more
  // entries than the bank has.
  const File files[] = {
      // Made larger, the file keeps its password at the start.
      {kPasswordFile, "Invalid Password", "Your choice is answer #"},
      {kAnswerKeyFile, "Database error. You have to consult with the instructor.",
       "Database error. You have to consult with the instructor."},
      {kQuestionBankFile, "Database error. You have to consult with the instructor.",
       "Your choice is answer #"},
  };
  static std::vector<std::string> names;
  // The faults point into these strings. A short string can keep its characters inside the object
  // itself, so growing the vector would move them and leave the pointers dangling; the space is
  // therefore reserved beforehand. One call adds 15 names and nothing clears them, so keep the
  // total within the 32.
  names.reserve(32);
  for (const File& f : files) {
    for (const Kind& k : kinds) {
      names.push_back(std::string(f.name) + " " + k.name);
      // The row and the kind are captured by value because both tables are local and gone by the
      // time the fault runs.
      faults.push_back({names.back().c_str(), [f, k](const TempDir& dir) {
                          make_test(dir, 20);
                          k.make(dir, f.name);
                          bool sparse = std::string(k.name) == "1 GB, sparse";
                          expect_after_password(dir, sparse ? f.expect_sparse : f.expect,
                                                k.unprivileged);
                        }});
    }
  }
  return faults;
}

// quizgate's password change with a fault around the write; the old file must stay.
void change_password_expecting_failure(const TempDir& dir, const std::string& prefix,
                                       const char* message) {
  // The prefix is pasted directly before the program's name, so it must end in a space: either
  // shell commands closed by "&&" or a program that runs another, such as on_full_disk("").
  std::string before = dir.read(kPasswordFile);
  dir.write("keys", kInstructor + "new111new111x");
  int status = -1;
  std::string out = harness::run(
      "cd " + shell_quote(dir.path()) + " && " + prefix + shell_quote(QUIZGATE_BIN) + " < keys",
      &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find(message), std::string::npos) << out;
  EXPECT_EQ(dir.read(kPasswordFile), before);
}

int temporaries(const TempDir& dir) {
  // ls -A lists names that begin with a dot too, so a hidden temporary file is counted as well.
  // The number ends in a newline, which stoi ignores.
  return std::stoi(harness::run("ls -A " + shell_quote(dir.path()) + " | grep -c tmp- || true"));
}

// Starts command in dir under strace with every fsync held up for delay_us, and returns
// once the command waits in its first fsync: its new file is then written but not yet in
// place. The command's process id is left in strace.pid.
void start_held_at_fsync(const TempDir& dir, const std::string& command, long delay_us) {
  // A log from an earlier call would already contain an fsync and end the wait below too soon.
  unlink(dir.file("strace.log").c_str());
  // $! is the process id of strace, and the command runs as its child; signal_held_command()
  // depends on this. The command must stay a single simple command, with redirections at most, for
  // that to hold.
  harness::run("cd " + shell_quote(dir.path()) +
               " && { strace -f -o strace.log -e trace=fsync -e inject=fsync:delay_enter=" +
               std::to_string(delay_us) + " " + command + " & echo $! > strace.pid; } ");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (dir.read("strace.log").find("fsync(") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop also ends when its twenty seconds are over, so this tells a command that was really
  // caught from one that never got as far as an fsync.
  ASSERT_NE(dir.read("strace.log").find("fsync("), std::string::npos);
}

// Sends sig to the command started by start_held_at_fsync and waits until it is gone.
void signal_held_command(const TempDir& dir, int sig) {
  // This is a piece of shell text and not a number: each command below reads the file anew, so
  // strace.pid may be deleted only after the last of them.
  std::string pid = "$(cat " + shell_quote(dir.file("strace.pid")) + ")";
  std::string name = sig == SIGKILL ? "KILL" : "TERM";
  // The signal goes to the children of strace, which means the command itself. For SIGKILL strace
  // is killed too; for SIGTERM it is left running so that the delayed fsync can finish and the
  // command can act on the signal.
  harness::run("pkill -" + name + " -P " + pid + "; " +
               (sig == SIGKILL ? "kill -KILL " + pid + " 2>/dev/null; " : "") + "true");
  // kill -0 sends nothing and only asks whether the process exists. Waiting for strace to go means
  // the command has ended too, so the files are in their final state when the caller looks at
  // them.
  harness::run("while kill -0 " + pid + " 2>/dev/null; do sleep 0.01; done");
  unlink(dir.file("strace.pid").c_str());
  unlink(dir.file("strace.log").c_str());
}

// A command whose fsyncs of data fail as on a full disk.
std::string on_full_disk(const std::string& command) {
  // The fsync is made to return the error while other calls work normally, so no disk has to be
  // filled. strace passes on the exit status of the command, which the callers check, and an empty
  // command yields a bare prefix.
  return "strace -f -o /dev/null -e trace=fsync -e inject=fsync:error=ENOSPC " + command;
}

std::vector<Fault> write_faults() {
  std::string admin = shell_quote(QUIZGATE_ADMIN_BIN);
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
         change_password_expecting_failure(dir, "trap '' XFSZ && ulimit -f 0 && ",
                                           "cannot write system.cfg: File too large");
         EXPECT_EQ(temporaries(dir), 0);
       }},
      {"the password change killed in the middle of its write",
       [admin](const TempDir& dir) {
         make_test(dir, 20);
         std::string before = dir.read(kPasswordFile);
         dir.write("keys", kInstructor + "new111new111x");
         // The delay is in microseconds, so the fsync is held for 30 seconds, far longer than the
         // kill needs; the program dies with its new file not yet in place.
         start_held_at_fsync(dir, shell_quote(QUIZGATE_BIN) + " < keys > /dev/null", 30000000);
         signal_held_command(dir, SIGKILL);
         EXPECT_EQ(dir.read(kPasswordFile), before);
         // A killed program cannot tidy up after itself, so a temporary file may remain. The next
         // successful password change has to remove it, which the count below checks.
         harness::run("cd " + shell_quote(dir.path()) + " && printf 'Lab-42\nLab-42\n' | " + admin +
                      " user-password");
         EXPECT_EQ(temporaries(dir), 0);
         EXPECT_EQ(read_password(dir.file(kPasswordFile)), make("Lab-42"));
       }},
      {"SIGTERM in the middle of the password change's write",
       [](const TempDir& dir) {
         make_test(dir, 20);
         dir.write("keys", kInstructor + "new111new111x");
         // The signal waits until the file is whole; then the program ends by it.
         start_held_at_fsync(dir, shell_quote(QUIZGATE_BIN) + " < keys > /dev/null", 500000);
         signal_held_command(dir, SIGTERM);
         EXPECT_EQ(read_password(dir.file(kPasswordFile)), make("new111"));
         EXPECT_EQ(temporaries(dir), 0);
       }},
      {"quizgate-admin build killed in the middle of its write",
       [admin](const TempDir& dir) {
         make_test(dir, 20);
         std::string bank = dir.read(kQuestionBankFile);
         std::string key = dir.read(kAnswerKeyFile);
         std::string build =
             admin + " build " +
             shell_quote(std::string(QUIZGATE_SOURCE_DIR) + "/data/sample-cpp.txt") +
             " > /dev/null";
         // The build replaces both the bank and the key. Killed at its first fsync it must have
         // changed neither, since a new bank beside an old key would score answers wrongly.
         start_held_at_fsync(dir, build, 30000000);
         signal_held_command(dir, SIGKILL);
         EXPECT_EQ(dir.read(kQuestionBankFile), bank);
         EXPECT_EQ(dir.read(kAnswerKeyFile), key);
         int status = -1;
         // The same command without strace must succeed on top of whatever the killed one left
         // behind, and leave no temporary or pending file of its own.
         harness::run("cd " + shell_quote(dir.path()) + " && " + build, &status);
         EXPECT_EQ(status, 0);
         EXPECT_EQ(temporaries(dir), 0);
         EXPECT_EQ(harness::run("ls -A " + shell_quote(dir.path()) + " | grep -c pending || true"),
                   "0\n");
       }},
      {"quizgate-admin writes onto a full disk",
       [admin](const TempDir& dir) {
         make_test(dir, 20);
         std::string bank = dir.read(kQuestionBankFile);
         std::string password = dir.read(kPasswordFile);
         int status = -1;
         std::string out =
             harness::run("cd " + shell_quote(dir.path()) + " && " +
                              on_full_disk(admin + " build " +
                                           shell_quote(std::string(QUIZGATE_SOURCE_DIR) +
                                                       "/data/sample-cpp.txt")) +
                              " 2>&1",
                          &status);
         EXPECT_EQ(status, 1);
         EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
         EXPECT_EQ(dir.read(kQuestionBankFile), bank);
         // The status of a pipeline is that of its last command, so it comes from the password
         // tool and not from printf.
         out = harness::run("cd " + shell_quote(dir.path()) + " && printf 'Lab-42\nLab-42\n' | " +
                                on_full_disk(admin + " user-password") + " 2>&1",
                            &status);
         EXPECT_EQ(status, 1);
         EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
         EXPECT_EQ(dir.read(kPasswordFile), password);
       }},
  };
}

// Waits for each question screen in turn and answers it with digit.
void answer_every_question(Terminal& t, char digit) {
  // Each heading is awaited before its key is sent, so no answer is typed ahead. On a timeout the
  // ASSERT leaves this helper only, and the caller goes on to its own next check.
  for (int n = 1; n <= 15; ++n) {
    ASSERT_TRUE(t.wait_for([&](const Screen& s) {
      return s.row(1) == " Question #" + std::to_string(n) && s.contains("Your choice is answer #");
    })) << t.last_screen_text();
    t.type(std::string(1, digit));
    t.key("Enter");
  }
}

std::vector<Fault> phase_faults() {
  return {
      // The key is the one the test started with, whatever happens to the file meanwhile.
      {"the key changed in place between counting and scoring",
       [](const TempDir& dir) {
         make_test(dir, 15);
         Terminal t;
         t.start(quizgate_in(dir), dir.path());
         ASSERT_TRUE(t.wait_text("Enter Password"));
         t.type(kUser);
         ASSERT_TRUE(t.wait_text("Your choice is answer #"));
         // All fifteen entries become 4 while question 1 is on the screen. The answers typed below
         // still follow the hints, so a program that read the key again when scoring would miss
         // the full result.
         dir.write(kAnswerKeyFile, std::string(15, static_cast<char>(answer_code('4'))));
         for (int n = 1; n <= 15; ++n) {
           // Carries the digit out of the wait. It is set only once heading, hint and prompt are
           // all there; "(key " has five characters, so the digit stands at at + 5.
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
         make_test(dir, 15);
         Terminal t;
         t.start(quizgate_in(dir), dir.path());
         ASSERT_TRUE(t.wait_text("Enter Password"));
         t.type(kUser);
         answer_every_question(t, '1');
         ASSERT_TRUE(t.wait_text("(y/n)"));
         // The bank is emptied after the last answer and before the y, so any text in the review
         // must have been kept from the asking.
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

std::vector<Fault> input_faults() {
  std::vector<Fault> faults;
  // End of input on every screen: the program ends at once, with status 0.
  struct Cut {
    const char* name;
    std::string keys;
    const char* last;  // the last screen's text
  };
  // Static because the faults refer to these rows by reference and run after this function has
  // returned. The results case needs fifteen answers, one plus the fourteen appended; in the
  // review case two newlines lead from question 1 to question 3.
  static const Cut cuts[] = {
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
    faults.push_back({c.name, [&c](const TempDir& dir) {
                        make_test(dir, 15);
                        // Saved for every case, though it matters most for the two that stop
                        // during a password change: an unfinished entry or verification must not
                        // reach the file.
                        std::string before = dir.read(kPasswordFile);
                        int status = -1;
                        std::string out = run_piped(dir, c.keys, &status);
                        EXPECT_EQ(status, 0);
                        EXPECT_NE(out.find(c.last), std::string::npos) << out;
                        EXPECT_EQ(dir.read(kPasswordFile), before);
                      }});
  }
  faults.push_back({"keys typed ahead of the screens", [](const TempDir& dir) {
                      make_test(dir, 15);
                      Terminal t;
                      t.start(quizgate_in(dir), dir.path());
                      ASSERT_TRUE(t.wait_text("Enter Password"));
                      t.type(kUser);
                      ASSERT_TRUE(t.wait_text("Your choice is answer #"));
                      // The whole rest of the test is sent at once while question 1 waits: fifteen
                      // answers, the y and fifteen Enters. The terminal changes between line input
                      // and single keys on the way, and no waiting key may be lost when it does.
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
  faults.push_back({"the controlling terminal closed", [](const TempDir& dir) {
                      make_test(dir, 15);
                      Terminal t;
                      t.start(quizgate_in(dir), dir.path());
                      ASSERT_TRUE(t.wait_text("Enter Password"));
                      t.type(kInstructor);
                      ASSERT_TRUE(t.wait_text("Type The New User Password"));
                      std::string before = dir.read(kPasswordFile);
                      std::string pid = harness::run("pgrep -f -n " + shell_quote(QUIZGATE_BIN));
                      // An empty answer would make the pop_back() below undefined. That call
                      // strips the newline, so the number can stand in the middle of a command.
                      ASSERT_FALSE(pid.empty());
                      pid.pop_back();
                      // The socket belongs to this terminal's own tmux server, so closing it
                      // leaves other sessions alone.
                      harness::run("tmux -S " + shell_quote(t.dir() + "/socket") + " kill-server");
                      // Gone within the timeout, and the file untouched.
                      harness::run("for i in $(seq 500); do kill -0 " + pid +
                                   " 2>/dev/null || break; sleep 0.01; done");
                      // For a live process kill -0 prints nothing and echo gives exactly "0"; for
                      // one that is gone there is an error message and another status.
                      EXPECT_NE(harness::run("kill -0 " + pid + " 2>&1; echo $?"), "0\n");
                      EXPECT_EQ(dir.read(kPasswordFile), before);
                      EXPECT_EQ(temporaries(dir), 0);
                    }});
  return faults;
}

std::vector<Fault> terminal_faults() {
  std::vector<Fault> faults;
  struct Kind {
    const char* name;
    int cols, rows;
    // A complete shell command closed by a semicolon, or nothing. It runs before the cd and exec
    // that follow, so the setting is in force when the program starts.
    const char* env;
  };
  static const Kind kinds[] = {
      {"a terminal of 40x10", 40, 10, ""},
      {"a terminal of 200x60", 200, 60, ""},
      {"TERM unset", 80, 25, "unset TERM; "},
      {"TERM=dumb", 80, 25, "TERM=dumb; export TERM; "},
      {"TERM unknown", 80, 25, "TERM=no-such-terminal; export TERM; "},
  };
  for (const Kind& k : kinds) {
    faults.push_back({k.name, [&k](const TempDir& dir) {
                        // The compact bank keeps heading, question and prompt together on a screen
                        // of 40 by 10, where the six-line texts would take most of the rows.
                        make_test(dir, 15, -1, true);
                        Terminal t(k.cols, k.rows);
                        t.start(k.env + quizgate_in(dir), dir.path());
                        ASSERT_TRUE(t.wait_text("Enter Password")) << t.last_screen_text();
                        t.type(kUser);
                        for (int n = 1; n <= 15; ++n) {
                          ASSERT_TRUE(t.wait_for([&](const Screen& s) {
                            // Without a terminal that clears, screens follow each other.
                            std::string text = s.text();
                            // The last occurrence is wanted because older screens may still stand
                            // above, and the prompt is then searched only from there on. The " Q"
                            // that begins a compact text also keeps question 1 from matching
                            // questions 10 to 15.
                            size_t at = text.rfind(" Question #" + std::to_string(n) + " Q");
                            return at != std::string::npos &&
                                   text.find("Your choice is answer #", at) != std::string::npos;
                          })) << n
                              << "\n"
                              << t.last_screen_text();
                          // On the large terminal the colour has to fill all 60 rows and their
                          // full width, not only the usual 80 by 25 area; one question is enough
                          // to see that.
                          if (k.cols == 200 && n == 1) {
                            Screen s = t.screen();
                            ASSERT_EQ(s.cells.size(), 60u);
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
  return faults;
}

TEST(Faults, NothingCrashesHangsOrLosesAFile) {
  std::vector<Fault> table;
  // The table is complete before the first fault runs, so whatever the faults refer to must
  // outlive the functions that built them.
  for (auto part : {data_file_faults, write_faults, phase_faults, input_faults, terminal_faults})
    for (Fault& f : part()) table.push_back(std::move(f));
  for (const Fault& f : table) {
    SCOPED_TRACE(f.name);
    // Each fault gets a new directory. A failed ASSERT inside a fault ends that fault only, and
    // the loop goes on to the next with the name from the trace in its report.
    TempDir dir;
    f.run(dir);
  }
}

}  // namespace
}  // namespace quizgate
