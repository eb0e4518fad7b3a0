// The key and the bank as one pair: a build replaces both or neither, whatever stops it,
// and a test reads the pair it opened from its start to its end.
#include "key_and_bank.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "answer_key.h"
#include "harness.h"
#include "key_and_bank_writer.h"
#include "password_file.h"
#include "question_bank.h"
#include "sources.h"
#include "terminal.h"

namespace quizgate {
namespace {

using harness::aiken_test;
using harness::kUser;
using harness::Screen;
using harness::shell_quote;
using harness::TempDir;
using harness::Terminal;

std::string admin_in(const TempDir& dir, const std::string& args) {
  return "cd " + shell_quote(dir.path()) + " && " + shell_quote(QUIZGATE_ADMIN_BIN) + " " + args;
}

int build(const TempDir& dir, const std::string& source, const std::string& prefix = "") {
  int status = -1;
  harness::run("cd " + shell_quote(dir.path()) + " && " + prefix + shell_quote(QUIZGATE_ADMIN_BIN) +
                   " build " + source + " >/dev/null 2>&1",
               &status);
  return status;
}

// The number of questions of the pair a reader opens, when key and bank agree; -1 when
// they come from different builds.
int pair_size(const TempDir& dir) {
  TextFile key, bank;
  if (!open_key_and_bank(dir.path(), &key, &bank)) return -1;
  std::int64_t question_count = count_entries(key);
  std::vector<std::int64_t> position;
  if (!build_positions(bank, question_count, &position)) return -1;
  if (build_positions(bank, question_count + 2, &position)) return -1;
  std::string first = question_text(bank, position[1]);
  // Each build's first question names its tag and its key.
  char digit = answer_for(key, 1);
  if (first.find("(key " + std::string(1, digit) + ")") == std::string::npos) return -1;
  return static_cast<int>(question_count);
}

class TestFiles : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    dir.write("old.txt", aiken_test("Old", 15));
    dir.write("new.txt", aiken_test("New", 20));
    ASSERT_EQ(build(dir, "old.txt"), 0);
    ASSERT_EQ(pair_size(dir), 15);
  }
};

TEST_F(TestFiles, HeldFilesKeepTheirBuildWhileAnotherReplacesThem) {
  TextFile key, bank;
  ASSERT_TRUE(open_key_and_bank(dir.path(), &key, &bank));
  ASSERT_EQ(build(dir, "new.txt"), 0);
  EXPECT_EQ(pair_size(dir), 20);
  EXPECT_EQ(count_entries(key), 15);
  std::vector<std::int64_t> position;
  ASSERT_TRUE(build_positions(bank, 15, &position));
  EXPECT_NE(question_text(bank, position[15]).find("Old question 15"), std::string::npos);
}

// A build killed at each of its renames leaves the old pair or the new one, never a mix;
// the next build, or quizgate's reading, makes sense of what it left.
TEST_F(TestFiles, ABuildKilledAtAnyRenameLeavesOnePair) {
  for (int when = 1; when <= 8; ++when) {
    SCOPED_TRACE("killed at rename " + std::to_string(when));
    ASSERT_EQ(build(dir, "old.txt"), 0);
    int status = build(dir, "new.txt",
                       "strace -f -o /dev/null -e trace=rename,renameat,renameat2 -e "
                       "inject=rename,renameat,renameat2:signal=SIGKILL:when=" +
                           std::to_string(when) + " ");
    int size = pair_size(dir);
    EXPECT_TRUE(size == 15 || size == 20) << size;
    if (status == 0) {
      EXPECT_EQ(size, 20);  // the build ran its course before the kill
    }
    ASSERT_EQ(build(dir, "old.txt"), 0);
    EXPECT_EQ(pair_size(dir), 15);
    EXPECT_TRUE(interrupted_change(dir.path()).empty());
  }
}

TEST_F(TestFiles, AFailedKeyWriteKeepsTheOldPair) {
  // The bank is written first, the key second: a full disk at the key.
  ASSERT_EQ(build(dir, "new.txt"), 0);
  int status = -1;
  std::string out =
      harness::run("cd " + shell_quote(dir.path()) +
                       " && strace -f -o /dev/null -e trace=pwrite64 -e "
                       "inject=pwrite64:error=ENOSPC:when=2 " +
                       shell_quote(QUIZGATE_ADMIN_BIN) + " build old.txt 2>&1 >/dev/null",
                   &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
  EXPECT_EQ(pair_size(dir), 20);
  EXPECT_TRUE(interrupted_change(dir.path()).empty());
  EXPECT_EQ(harness::run("ls -A " + shell_quote(dir.path()) + " | grep -c pending || true"), "0\n");
}

TEST_F(TestFiles, CheckFindsAPairOfTwoBuilds) {
  // A key copied by hand from a smaller build next to a larger build's bank.
  std::string old_key = dir.read(kAnswerKeyFile);
  ASSERT_EQ(build(dir, "new.txt"), 0);
  dir.write(kAnswerKeyFile, old_key);
  std::string out = harness::run(admin_in(dir, "check 2>&1"));
  EXPECT_NE(out.find("more texts than the key's 15 entries"), std::string::npos) << out;
}

TEST(CommitMark, WhatAMarkSays) {
  struct Case {
    const char* name;
    std::string text;
    bool counts;
    CommitMark mark;
  };
  const Case cases[] = {
      {"settled", "7\n", true, {false, 7}},
      {"committed", "system.scr\ntest.cfg\n8\n", true, {true, 8}},
      {"committed by an earlier version", "system.scr\ntest.cfg\n", true, {true, 0}},
      {"an absolute path", "/home/a/system.scr\n/home/a/test.cfg\n", false, {}},
      {"a path in the directory", "./system.scr\n./test.cfg\n3\n", false, {}},
      {"a path out of it", "../system.scr\n../test.cfg\n3\n", false, {}},
      {"other files of the directory", "system.cfg\ntest.cfg\n3\n", false, {}},
      {"the key before the bank", "test.cfg\nsystem.scr\n3\n", false, {}},
      {"a line without its end", "system.scr\ntest.cfg\n3", false, {}},
      {"no number", "x\n", false, {}},
      {"a signed number", "-1\n", false, {}},
      {"empty", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommitMark got{true, 99};
    EXPECT_EQ(parse_mark(c.text, &got), c.counts);
    if (c.counts) {
      EXPECT_EQ(got, c.mark);
      EXPECT_EQ(mark_text(got), c.text == "system.scr\ntest.cfg\n" ? c.text + "0\n" : c.text);
    }
  }
}

TEST_F(TestFiles, EachBuildRaisesTheGenerationAndLeavesItSettled) {
  CommitMark first = commit_mark(dir.path());
  EXPECT_FALSE(first.committed);
  ASSERT_EQ(build(dir, "new.txt"), 0);
  CommitMark second = commit_mark(dir.path());
  EXPECT_FALSE(second.committed);
  EXPECT_GT(second.generation, first.generation);
}

// The pid of the program that strace's log at path shows stopped, once it shows it.
std::string wait_stopped(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream log(path);
    for (std::string line; std::getline(log, line);)
      if (line.find("--- stopped by SIGSTOP ---") != std::string::npos)
        return line.substr(0, line.find(' '));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

// Answers the 15 questions with the key each names, each of them a question of tag; the
// score then says whether the key was the bank's.
void answer_all(Terminal& t, const std::string& tag) {
  for (int n = 1; n <= 15; ++n) {
    ASSERT_TRUE(harness::wait_question(t, n)) << t.last_screen_text();
    Screen s = t.screen();
    EXPECT_TRUE(s.contains(tag + " question")) << s.text();
    t.type(std::to_string(harness::key_on_screen(s)) + "\n");
  }
  EXPECT_TRUE(t.wait_text("You have answered 15 questions out of 15 correctly."))
      << t.last_screen_text();
  t.type("n");
  EXPECT_EQ(t.wait_exit(), 0);
}

// A student's quizgate stopped between opening the key and opening the bank, in a
// directory that students cannot list: a build goes through at once, and the stopped
// reader, once it goes on, takes the new pair whole.
TEST_F(TestFiles, AReaderStoppedWhileItOpensThePairHoldsUpNoBuild) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  dir.write(kPasswordFile, password_file_bytes(password_from(kUser)));
  // (LeakSanitizer, in a sanitizer build, cannot run under a tracer.)
  std::string strace =
      "export ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\"; exec strace -f -e trace=openat -o ";
  // Where quizgate opens the bank: its place among the openat calls of a whole run.
  int at = 0;
  {
    Terminal t;
    t.start(harness::cd_into(dir) + strace + "trace " + shell_quote(QUIZGATE_BIN), dir.path());
    ASSERT_TRUE(t.wait_text("Enter Password")) << t.last_screen_text();
    t.type(kUser);
    ASSERT_TRUE(harness::wait_question(t, 1)) << t.last_screen_text();
    t.signal(SIGTERM);
    t.wait_exit();
    std::ifstream log(dir.file("trace"));
    int n = 0;
    for (std::string line; std::getline(log, line) && at == 0;)
      if (line.find(" openat(") != std::string::npos && ++n &&
          line.find(std::string(kQuestionBankFile) + "\"") != std::string::npos)
        at = n;
    ASSERT_GT(at, 0);
  }
  Terminal t;
  t.start(harness::cd_into(dir) + strace + "stopped -e inject=openat:signal=SIGSTOP:when=" +
              std::to_string(at) + " " + shell_quote(QUIZGATE_BIN),
          dir.path());
  ASSERT_TRUE(t.wait_text("Enter Password")) << t.last_screen_text();
  t.type(kUser);
  std::string pid = wait_stopped(dir.file("stopped"));
  ASSERT_NE(pid, "");
  EXPECT_EQ(build(dir, "new.txt", "timeout 30 "), 0);
  EXPECT_EQ(pair_size(dir), 20);
  harness::run("kill -CONT " + pid);
  answer_all(t, "New");
}

// A change that finds the lock held waits a bounded time, then fails naming who holds it,
// and the old pair stays.
TEST_F(TestFiles, ABuildWaitsBoundedlyForAHeldLockAndNamesItsHolder) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  int status = -1;
  std::string out = harness::run(admin_in(dir, "build new.txt 2>&1 >/dev/null"), &status);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(status, 1);
  EXPECT_NE(
      out.find("another change has held its lock for " + std::to_string(kChangeLockWait.count()) +
               " s (process " + std::to_string(holder) + " of root)"),
      std::string::npos)
      << out;
  EXPECT_EQ(pair_size(dir), 15);
  EXPECT_TRUE(interrupted_change(dir.path()).empty());
}

// Students reading a directory they cannot list while the instructor rebuilds it again and
// again: every pair they open is one build's.
TEST(TestRun, AnUnlistableDirectoryUnderRebuildsGivesEveryReaderOnePair) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to read as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  dir.write("a.txt", aiken_test("A", 15));
  dir.write("b.txt", aiken_test("B", 20));
  // The sizes of each build's key and bank tell the builds apart.
  std::pair<std::int64_t, std::int64_t> sizes[2];
  for (int n : {1, 0}) {
    ASSERT_EQ(build(dir, n ? "b.txt" : "a.txt"), 0);
    sizes[n] = {static_cast<std::int64_t>(dir.read(kAnswerKeyFile).size()),
                static_cast<std::int64_t>(dir.read(kQuestionBankFile).size())};
  }
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  std::vector<pid_t> readers;
  for (int r = 0; r < 3; ++r) {
    pid_t reader = fork();
    if (reader == 0) {
      close(done[1]);
      fcntl(done[0], F_SETFL, O_NONBLOCK);
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(99);
      int opens = 0, mixed = 0;
      char c;
      while (read(done[0], &c, 1) < 0) {
        TextFile key, bank;
        bool open = open_key_and_bank(dir.path(), &key, &bank);
        std::pair<std::int64_t, std::int64_t> got{key.size(), bank.size()};
        ++opens;
        if (!open || (got != sizes[0] && got != sizes[1])) ++mixed;
      }
      _exit(opens < 100 ? 98 : std::min(mixed, 97));
    }
    readers.push_back(reader);
  }
  close(done[0]);
  for (int n = 0; n < 200; ++n) ASSERT_EQ(build(dir, n % 2 ? "a.txt" : "b.txt"), 0);
  close(done[1]);  // the readers see the end of the pipe
  for (pid_t reader : readers) {
    int status = 0;
    waitpid(reader, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "pairs of two builds, or too few reads (98)";
  }
}

// A student's test while the instructor builds another one in the same directory.
TEST(TestRun, ARebuildDuringATestChangesNeitherItsQuestionsNorItsScore) {
  TempDir dir;
  dir.write("old.txt", aiken_test("Old", 15));
  dir.write("new.txt", aiken_test("New", 30));
  ASSERT_EQ(build(dir, "old.txt"), 0);
  std::string err;
  ASSERT_TRUE(write_password(dir.file(kPasswordFile), password_from("abc123"), &err)) << err;
  Terminal term;
  term.start("cd " + shell_quote(dir.path()) + " && exec " + shell_quote(QUIZGATE_BIN), dir.path());
  ASSERT_TRUE(term.wait_text("Enter Password")) << term.last_screen_text();
  term.type("abc123");
  for (int n = 1; n <= 15; ++n) {
    ASSERT_TRUE(term.wait_for([&](const Screen& s) {
      return s.row(1) == " Question #" + std::to_string(n) && s.contains("Your choice is answer #");
    })) << term.last_screen_text();
    if (n == 2) {
      ASSERT_EQ(build(dir, "new.txt"), 0);  // the instructor rebuilds
    }
    std::smatch m;
    std::string text = term.screen().text();
    ASSERT_TRUE(std::regex_search(text, m, std::regex("Old question \\d+ \\(key (\\d)\\)")))
        << text;
    term.type(m[1].str() + "\n");
  }
  ASSERT_TRUE(term.wait_text("You have answered 15 questions out of 15 correctly."))
      << term.last_screen_text();
  term.type("y");
  for (int n = 1; n <= 15; ++n) {
    ASSERT_TRUE(term.wait_for([&](const Screen& s) {
      return s.row(0) == " Question #" + std::to_string(n) && s.contains("Press <Enter>");
    })) << term.last_screen_text();
    EXPECT_TRUE(term.screen().contains("Old question ")) << term.last_screen_text();
    term.key("Enter");
  }
  EXPECT_EQ(term.wait_exit(), 0);
}

}  // namespace
}  // namespace quizgate
