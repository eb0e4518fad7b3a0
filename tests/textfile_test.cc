#include "atomic_write.h"
#include "textfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "terminal.h"

namespace quizgate {
namespace {

using harness::TempDir;

// One read and what it must return: read_at(k) when k >= 0, read_next() when k is -1.
struct Read {
  std::int64_t k;
  int expect;
};

struct ReaderCase {
  const char* name;
  std::string bytes;
  std::vector<Read> reads;
};

std::string twenty_with_26_at_10() {
  std::string s = "abcdefghijklmnopqrst";
  s[10] = 26;
  return s;
}

TEST(TextFile, ReadsByTheTextRules) {
  const ReaderCase cases[] = {
      {"carriage return before line feed",
       std::string("A\r\nB"),
       {{0, 65}, {1, 10}, {2, 10}, {3, 66}, {1, 10}, {-1, 66}, {-1, kEof}}},
      {"byte 26 reads as end of file",
       twenty_with_26_at_10(),
       {{10, kEof}, {9, 'j'}, {-1, kEof}, {-1, kEof}, {11, 'l'}, {-1, 'm'}}},
      {"read_next starts at offset 0", "xy", {{-1, 'x'}, {-1, 'y'}, {-1, kEof}}},
      {"only 13s up to the end", std::string("a\r\r\r"), {{1, kEof}, {0, 'a'}, {-1, kEof}}},
      {"13s up to a 26",
       std::string("a\r\r\x1a"
                   "b"),
       {{1, kEof}, {4, 'b'}}},
      {"past the end", "ab", {{2, kEof}, {100, kEof}, {1, 'b'}}},
      {"high bytes", std::string("\xb1\xff"), {{0, 177}, {1, 255}}},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("f", c.bytes);
    TextFile f;
    std::string err;
    ASSERT_TRUE(f.open(dir.file("f"), &err)) << err;
    for (const Read& r : c.reads) {
      int got = r.k >= 0 ? f.read_at(r.k) : f.read_next();
      EXPECT_EQ(got, r.expect) << "read " << (r.k >= 0 ? "at " + std::to_string(r.k) : "next");
    }
  }
}

TEST(TextFile, MissingFileReadsAsEmpty) {
  TextFile f;
  std::string err;
  EXPECT_FALSE(f.open("/nonexistent/file", &err));
  EXPECT_NE(err.find("/nonexistent/file"), std::string::npos);
  EXPECT_EQ(f.read_at(0), kEof);
  EXPECT_EQ(f.read_next(), kEof);
  EXPECT_EQ(f.find('a', 0), -1);
}

TEST(TextFile, DirectoryIsRefused) {
  TempDir dir;
  TextFile f;
  std::string err;
  EXPECT_FALSE(f.open(dir.path(), &err));
}

TEST(TextFile, FindAndBytesCrossBlocks) {
  TempDir dir;
  std::string big(200000, 'x');
  big[150001] = 'Y';
  dir.write("f", big);
  TextFile f;
  std::string err;
  ASSERT_TRUE(f.open(dir.file("f"), &err));
  EXPECT_EQ(f.find('Y', 0), 150001);
  EXPECT_EQ(f.find('Y', 150002), -1);
  EXPECT_EQ(f.bytes(149999, 4), "xxYx");
  EXPECT_EQ(f.byte_at(199999), 'x');
  EXPECT_EQ(f.byte_at(200000), kEof);
  EXPECT_EQ(f.size(), 200000);
}

TEST(TextFile, WritingTurnsLineFeedsIntoPairs) {
  EXPECT_EQ(to_text("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(to_text("\r"), "\r");
  EXPECT_EQ(to_text(""), "");
}

class ReplaceFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::string err;
  int temporaries() {
    int status;
    std::string out = harness::run(
        "ls -A " + harness::shell_quote(dir.path()) + " | grep -c tmp- || true", &status);
    return std::stoi(out);
  }
};

TEST_F(ReplaceFile, ReplacesAndKeepsTheMode) {
  dir.write("f", "old");
  chmod(dir.file("f").c_str(), 0640);
  ASSERT_TRUE(replace_file(dir.file("f"), "new", &err)) << err;
  EXPECT_EQ(dir.read("f"), "new");
  struct stat st {};
  stat(dir.file("f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(temporaries(), 0);
}

TEST_F(ReplaceFile, NewFileGetsTheUsualMode) {
  mode_t old = umask(022);
  ASSERT_TRUE(replace_file(dir.file("f"), "new", &err)) << err;
  umask(old);
  struct stat st {};
  stat(dir.file("f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(ReplaceFile, SymbolicLinkKeepsPointingAtItsTarget) {
  mkdir(dir.file("real").c_str(), 0755);
  dir.write("real/f", "old");
  ASSERT_EQ(symlink("real/f", dir.file("link").c_str()), 0);
  ASSERT_TRUE(replace_file(dir.file("link"), "new", &err)) << err;
  char target[256] = {};
  ASSERT_GT(readlink(dir.file("link").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real/f");
  EXPECT_EQ(dir.read("real/f"), "new");
}

TEST_F(ReplaceFile, RemovesOnlyATemporaryLongAbandoned) {
  // A young temporary may belong to a writer still at work; an old unlocked one was left by
  // a write that was killed.
  dir.write(".f.tmp-young1", "half");
  dir.write(".f.tmp-old123", "half");
  struct timeval old_times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimes(dir.file(".f.tmp-old123").c_str(), old_times), 0);
  ASSERT_TRUE(replace_file(dir.file("f"), "new", &err)) << err;
  EXPECT_EQ(temporaries(), 1);
  EXPECT_EQ(access(dir.file(".f.tmp-young1").c_str(), F_OK), 0);
}

TEST_F(ReplaceFile, FailedWriteKeepsTheOldFile) {
  dir.write("f", std::string(240, 'o'));
  // A file-size limit makes the write fail as a full disk would.
  struct rlimit old {
  }, small{};
  getrlimit(RLIMIT_FSIZE, &old);
  small = old;
  small.rlim_cur = 100;
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  bool ok = replace_file(dir.file("f"), std::string(240, 'n'), &err);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(ok);
  EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
  EXPECT_NE(err.find("too large"), std::string::npos) << err;
  EXPECT_EQ(dir.read("f"), std::string(240, 'o'));
  EXPECT_EQ(temporaries(), 0);
}

TEST_F(ReplaceFile, RefusesADeviceOrFifoAndLeavesItAsItWas) {
  ASSERT_EQ(symlink("/dev/null", dir.file("device").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const char* name : {"device", "fifo"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(replace_file(dir.file(name), "data", &err));
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    EXPECT_EQ(temporaries(), 0);
  }
  struct stat st {};
  ASSERT_EQ(lstat(dir.file("device").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(lstat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ReplaceFile, MissingDirectoryFails) {
  EXPECT_FALSE(replace_file(dir.file("no/such/f"), "x", &err));
  EXPECT_FALSE(err.empty());
}

TEST_F(ReplaceFile, RewritesInPlaceWhereTheDirectoryIsReadOnly) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any directory";
  dir.write("f", "old");
  chmod(dir.path().c_str(), 0555);
  bool ok = replace_file(dir.file("f"), "new", &err);
  chmod(dir.path().c_str(), 0755);
  ASSERT_TRUE(ok) << err;
  EXPECT_EQ(dir.read("f"), "new");
}

}  // namespace
}  // namespace quizgate
