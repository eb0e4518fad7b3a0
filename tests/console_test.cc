// The console in a real terminal, through a probe program that prints what each input
// function returns, and with piped input.
#include "console.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "terminal.h"

namespace quizgate {
namespace {

using harness::Screen;
using harness::shell_quote;
using harness::Terminal;

std::string probe(const std::string& reads) {
  return std::string(CONSOLE_PROBE_BIN) + " " + shell_quote(reads);
}

class ConsoleTerminal : public ::testing::Test {
 protected:
  Terminal term;
  void start(const std::string& reads, const std::string& env = "",
             const char* ready = "probe ready") {
    term.start(env + probe(reads), "/");
    ASSERT_TRUE(term.wait_text(ready)) << term.last_screen_text();
  }
  bool wait_done() { return term.wait_text("done"); }
};

TEST_F(ConsoleTerminal, KeysGiveTheirCodes) {
  struct Case {
    const char* key;    // a tmux key name
    const char* shows;  // what the probe prints for it
  };
  const Case cases[] = {
      {"Enter", "k=13\n"},     {"BSpace", "k=8\n"},      {"C-h", "k=8\n"},
      {"C-c", "k=3\n"},        {"C-z", "k=26\n"},        {"a", "k=97\n"},
      {"Escape", "k=27\n"},    {"Up", "k=0\nk=72\n"},    {"Down", "k=0\nk=80\n"},
      {"Left", "k=0\nk=75\n"}, {"Right", "k=0\nk=77\n"}, {"Home", "k=0\nk=71\n"},
      {"End", "k=0\nk=79\n"},  {"DC", "k=0\nk=83\n"},    {"PPage", "k=0\nk=73\n"},
      {"F1", "k=0\nk=59\n"},   {"F5", "k=0\nk=63\n"},    {"F12", "k=0\nk=134\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Terminal t;
    t.start(probe("kk"), "/");
    ASSERT_TRUE(t.wait_text("probe ready"));
    t.key(c.key);
    std::string expect = std::string("probe ready\n") + c.shows;
    if (std::string(c.shows).find("k=0") == std::string::npos) {
      t.key("x");  // the second read
      expect += "k=120\n";
    }
    ASSERT_TRUE(t.wait_text("done")) << t.last_screen_text();
    EXPECT_NE(t.screen().text().find(expect), std::string::npos) << t.last_screen_text();
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(t.stty_before(), t.stty_after());
  }
}

TEST_F(ConsoleTerminal, LineInputIsEditedAndEchoed) {
  start("llll");
  term.type("xy");
  ASSERT_TRUE(term.wait_text("xy"));  // echoed while typed
  term.key("BSpace");
  term.type("z");
  term.key("Enter");
  ASSERT_TRUE(term.wait_text("l=120\nl=122\nl=10\n")) << term.last_screen_text();
  term.key("Enter");
  ASSERT_TRUE(wait_done()) << term.last_screen_text();
  EXPECT_TRUE(term.screen().contains("l=10\ndone"));
  EXPECT_EQ(term.wait_exit(), 0);
  EXPECT_EQ(term.stty_before(), term.stty_after());
}

TEST_F(ConsoleTerminal, OneKeyReadsLeaveTheRestOfTheLine) {
  start("lkl");
  term.type("ab");
  term.key("Enter");
  ASSERT_TRUE(term.wait_text("l=97"));
  term.type("q");
  ASSERT_TRUE(wait_done()) << term.last_screen_text();
  EXPECT_TRUE(term.screen().contains("l=97\nk=113\nl=98\ndone"));
}

TEST_F(ConsoleTerminal, KeysTypedAheadAreKept) {
  start("kll");
  term.type("xyz");
  term.key("Enter");
  ASSERT_TRUE(wait_done()) << term.last_screen_text();
  EXPECT_TRUE(term.screen().contains("k=120\nl=121\nl=122\ndone")) << term.last_screen_text();
}

TEST_F(ConsoleTerminal, HiddenLineIsNotEchoed) {
  start("h");
  term.type("s3cret");
  term.key("Enter");
  ASSERT_TRUE(wait_done());
  Screen s = term.screen();
  EXPECT_TRUE(s.contains("h=s3cret\ndone"));
  EXPECT_EQ(s.text().find("s3cret"), s.text().find("h=s3cret") + 2);
}

TEST_F(ConsoleTerminal, CtrlZInLineInputRestoresAndTakesTheModeBack) {
  start("kl");
  term.key("a");  // the one-key mode is in force now
  ASSERT_TRUE(term.wait_text("k=97"));
  std::string tty =
      harness::run("tmux -S " + shell_quote(term.dir() + "/socket") + " display -p '#{pane_tty}'");
  tty.pop_back();
  term.type("zz");
  term.key("C-z");
  // Stopped, with the terminal as it was found.
  ASSERT_TRUE(term.wait_for([&](const Screen&) {
    return harness::run("stty -g < " + tty).substr(0, term.stty_before().size()) ==
           term.stty_before();
  })) << harness::run("stty -g < " + tty);
  term.signal(SIGCONT);
  term.type("q");
  term.key("Enter");
  ASSERT_TRUE(wait_done()) << term.last_screen_text();
  EXPECT_TRUE(term.screen().contains("l=113\ndone")) << term.last_screen_text();
  EXPECT_EQ(term.wait_exit(), 0);
  EXPECT_EQ(term.stty_before(), term.stty_after());
}

TEST_F(ConsoleTerminal, LinesStartAtTheLeftOnATerminalFoundRaw) {
  term.start("stty raw -echo; " + probe("kk"), "/");
  ASSERT_TRUE(term.wait_text("probe ready"));
  term.type("ab");
  ASSERT_TRUE(wait_done()) << term.last_screen_text();
  Screen s = term.screen();
  EXPECT_EQ(s.row(1), "k=97");
  EXPECT_EQ(s.row(2), "k=98");
  EXPECT_EQ(s.row(3), "done");
}

TEST_F(ConsoleTerminal, PlainOutputWithoutAUsableTerminalType) {
  for (const char* env : {"env -u TERM ", "TERM=dumb ", "TERM=no-such-terminal "}) {
    SCOPED_TRACE(env);
    Terminal t;
    t.start(env + probe("ck"), "/");
    ASSERT_TRUE(t.wait_text("coloured")) << t.last_screen_text();
    Screen s = t.screen();
    EXPECT_EQ(s.cells[0][0].bg, -1);
    EXPECT_TRUE(s.contains("probe ready\n\ncoloured")) << s.text();
    t.key("Enter");
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(t.stty_before(), t.stty_after());
  }
}

TEST_F(ConsoleTerminal, ColoursPaintTheWholeScreenAndAreResetAtTheEnd) {
  start("ck", "TERM=screen ", "coloured");
  Screen s = term.screen();
  for (const auto& row : s.cells)
    for (const auto& cell : row) ASSERT_EQ(cell.bg, 4);
  EXPECT_TRUE(s.cells[0][0].bold);
  EXPECT_EQ(s.cells[0][0].fg, 7);
  term.key("x");
  EXPECT_EQ(term.wait_exit(), 0);
  // The last screen stays; what comes after it is in the default colours again.
  EXPECT_TRUE(term.screen().contains("coloured"));
}

// Piped input: the same rules, read from bytes.
struct PipedCase {
  const char* name;
  std::string input;
  const char* reads;
  const char* output;
};

TEST(ConsolePiped, ReadsBytesByTheSameRules) {
  const PipedCase cases[] = {
      {"a line, then the byte after it, then the rest", "ab\nZ", "lkll",
       "l=97\nk=90\nl=98\nl=10\n"},
      {"delete reads as backspace", "\x7f", "k", "k=8\n"},
      {"an arrow key's sequence", "\x1b[A", "kk", "k=0\nk=72\n"},
      {"escape alone", "\x1b", "k", "k=27\n"},
      // Found by fuzzing: a parameter this long overflowed the key's number.
      {"a sequence with a huge number", "\x1b[99999999999999~x", "kkk", "k=0\nk=0\nk=120\n"},
      {"a last line without its end", "xy", "lll", "l=120\nl=121\n"},
      {"a hidden line", "pass\nnext\n", "hh", "h=pass\nh=next\n"},
  };
  for (const PipedCase& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    dir.write("in", c.input);
    int status = -1;
    std::string out = harness::run(probe(c.reads) + " < " + shell_quote(dir.file("in")), &status);
    EXPECT_EQ(out, std::string("probe ready\n") + c.output +
                       (std::string(c.name) == "a last line without its end" ? "" : "done\n"));
    EXPECT_EQ(status, 0);
  }
}

TEST(ConsolePiped, EndOfInputEndsAtOnce) {
  for (const char* redirect : {"< /dev/null", "<&-", "< /"}) {
    SCOPED_TRACE(redirect);
    int status = -1;
    std::string out = harness::run(probe("kkkk") + " " + redirect + " 2>&1", &status);
    EXPECT_EQ(out, "probe ready\n");
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace quizgate
