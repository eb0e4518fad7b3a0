#include "atomic_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

namespace quizgate {
namespace {

using harness::TempDir;
using harness::temporaries;

class ReplaceFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::string err;
};

TEST_F(ReplaceFile, ReplacesAndKeepsTheMode) {
  dir.write("f", "old");
  chmod(dir.file("f").c_str(), 0640);
  ASSERT_TRUE(replace_file(dir.file("f"), "new", &err)) << err;
  EXPECT_EQ(dir.read("f"), "new");
  struct stat st {};
  stat(dir.file("f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(temporaries(dir), 0);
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

// What a write finds named like its temporaries: only a regular file that no writer holds
// locked and that nothing wrote to for a minute was left by a killed write.
TEST_F(ReplaceFile, RemovesOnlyATemporaryLongAbandoned) {
  struct Case {
    const char* name;
    const char* entry;
    bool old, locked, directory;
    bool removed;
  };
  const Case cases[] = {
      {"old and unlocked: left by a killed write", ".f.tmp-old123", true, false, false, true},
      {"young: a writer may be about to lock it", ".f.tmp-young1", false, false, false, false},
      {"old and locked: a writer still fills it", ".f.tmp-held12", true, true, false, false},
      {"a directory", ".f.tmp-dir123", true, false, true, false},
      {"another file's", ".g.tmp-old123", true, false, false, false},
      {"a name one character longer", ".f.tmp-old1234", true, false, false, false},
  };
  std::vector<int> held;
  for (const Case& c : cases) {
    std::string path = dir.file(c.entry);
    if (c.directory)
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    else
      dir.write(c.entry, "half");
    if (c.locked) {
      held.push_back(open(path.c_str(), O_RDONLY));
      ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
    }
    if (c.old) {
      struct timeval old_times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
      ASSERT_EQ(utimes(path.c_str(), old_times), 0);
    }
  }
  ASSERT_TRUE(replace_file(dir.file("f"), "new", &err)) << err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(access(dir.file(c.entry).c_str(), F_OK) != 0, c.removed);
  }
  for (int fd : held) close(fd);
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
  EXPECT_EQ(temporaries(dir), 0);
}

TEST_F(ReplaceFile, RefusesADeviceOrFifoAndLeavesItAsItWas) {
  // As root, a write that wrongly replaced the device could replace the system's
  // /dev/null: root's test uses that device under a name of its own.
  std::string device = "/dev/null";
  if (geteuid() == 0) {
    device = dir.file("null");
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  ASSERT_EQ(symlink(device.c_str(), dir.file("device").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const char* name : {"device", "fifo"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(replace_file(dir.file(name), "data", &err));
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    EXPECT_EQ(temporaries(dir), 0);
  }
  struct stat st {};
  ASSERT_EQ(lstat(dir.file("device").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(lstat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ReplaceFile, MissingDirectoryFails) {
  EXPECT_FALSE(replace_file(dir.file("no/such/f"), "x", &err));
  EXPECT_EQ(err, "cannot create a temporary file in " + dir.file("no/such") +
                     ": No such file or directory");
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

// A file for this user alone: always a new file of mode 0600, whatever the umask and the old
// file's mode, and never the old file rewritten, which its readers would read; flushed to
// disk or not, alike.
TEST(ReplacePrivateFile, ANewFileOfMode0600OrNothing) {
  struct Case {
    const char* name;
    const char* old;  // nullptr: no file; "fifo"; else the old file's bytes
    mode_t old_mode;
    bool read_only_dir;   // the directory takes no new file
    const char* refusal;  // "" where it is written
  };
  const Case cases[] = {
      {"a new file, whatever the umask", nullptr, 0, false, ""},
      {"this user's file that others could read: made private", "old", 0644, false, ""},
      {"this user's private file", "old", 0600, false, ""},
      {"a FIFO", "fifo", 0666, false, "not a regular file"},
      {"a directory that takes no new file", "old", 0600, true, "never rewritten in place"},
  };
  for (Durability durability : {Durability::kFlushed, Durability::kRemade})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (durability == Durability::kRemade ? ", remade" : ""));
      if (c.read_only_dir && geteuid() == 0) continue;  // root may write any directory
      TempDir dir;
      std::string path = dir.file("report"), err;
      if (c.old == nullptr) {
      } else if (std::string(c.old) == "fifo") {
        ASSERT_EQ(mkfifo(path.c_str(), c.old_mode), 0);
      } else {
        dir.write("report", c.old);
        ASSERT_EQ(chmod(path.c_str(), c.old_mode), 0);
      }
      int reader = c.old != nullptr ? open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
      if (c.read_only_dir) chmod(dir.path().c_str(), 0555);
      mode_t mask = umask(0), mode = 0;
      bool ok = replace_private_file(path, "the class", durability, &mode, &err);
      umask(mask);
      chmod(dir.path().c_str(), 0755);
      EXPECT_EQ(ok, *c.refusal == '\0') << err;
      EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
      struct stat st {};
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      if (ok) {
        EXPECT_EQ(dir.read("report"), "the class");
        EXPECT_EQ(st.st_mode & 07777, kPrivateFileMode);
        EXPECT_EQ(mode, st.st_mode & 07777);
      }
      if (reader >= 0 && S_ISREG(st.st_mode)) {  // what the old file's reader holds is the old
        char seen[16] = {};
        EXPECT_EQ(pread(reader, seen, sizeof seen, 0), 3);
        EXPECT_STREQ(seen, "old");
      }
      if (reader >= 0) close(reader);
      EXPECT_EQ(temporaries(dir), 0);
    }
}

// A file made again takes an old file's place as any does, and never a directory's, which
// a rename of the file could not take either: what the entry held stays.
TEST(NewFile, AFileMadeAgainTakesAFilesPlaceOnly) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "a directory there" : "a file there");
    TempDir dir;
    if (directory)
      ASSERT_EQ(mkdir(dir.file("page").c_str(), 0700), 0);
    else
      dir.write("page", "old");
    {
      NewFile file;  // removed, where it takes no place, when it goes
      ASSERT_TRUE(file.create(dir.path(), "page", {kPrivateFileMode, static_cast<gid_t>(-1)}));
      ASSERT_TRUE(file.write_at("new", 0));
      EXPECT_EQ(file.put_in_place("page", Durability::kRemade), !directory);
    }
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("page").c_str(), &st), 0);
    EXPECT_EQ(S_ISDIR(st.st_mode), directory);
    if (!directory) {
      EXPECT_EQ(dir.read("page"), "new");
    }
    EXPECT_EQ(temporaries(dir), 0);
  }
}

// A private file made a piece at a time is the pieces in order; where a piece cannot be
// written, the old file stays as it was and no temporary is left.
TEST(ReplacePrivateFile, MadeInPiecesWholeOrNotAtAll) {
  TempDir dir;
  std::string path = dir.file("page"), err;
  dir.write("page", "old");
  mode_t mode = 0;
  FileMaker three = [](const PieceWriter& write) {
    return write("one ") && write(std::string(100000, 'x')) && write(" three");
  };
  ASSERT_TRUE(replace_private_file(path, three, Durability::kRemade, &mode, &err)) << err;
  EXPECT_EQ(dir.read("page"), "one " + std::string(100000, 'x') + " three");
  EXPECT_EQ(mode, kPrivateFileMode);
  FileMaker failing = [](const PieceWriter& write) {
    bool wrote = write("half");
    errno = EIO;  // as a write of the next piece fails
    return !wrote;
  };
  dir.write("page", "old");
  EXPECT_FALSE(replace_private_file(path, failing, Durability::kRemade, &mode, &err));
  EXPECT_NE(err.find("cannot write " + path), std::string::npos) << err;
  EXPECT_EQ(dir.read("page"), "old");
  EXPECT_EQ(temporaries(dir), 0);
}

// Standard output onto a file of this user's, as the shell opens it: what others may open
// is made private while it is empty and refused once it holds data, and so is a file open
// elsewhere; a pipe passes as it is.
TEST(KeepOutputPrivate, AFileOfOnlyThisUsersOpens) {
  struct Case {
    const char* name;
    const char* bytes;
    mode_t mode;
    bool held;  // opened elsewhere too, as by another reader
    bool ok, made_private;
    const char* refusal;
  };
  const Case cases[] = {
      {"a file the shell just made", "", 0644, false, true, true, ""},
      {"a private file with data, appended to", "old", 0600, false, true, false, ""},
      {"others may read its data", "old", 0644, false, false, false,
       "others may open it (mode 0644)"},
      {"a new file a reader opened first", "", 0644, true, false, true,
       "another process holds it open"},
      {"a private file a reader holds open", "old", 0600, true, false, false, "holds it open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("out", c.bytes);
    std::string path = dir.file("out"), err;
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    int reader = c.held ? open(path.c_str(), O_RDONLY) : -1;
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    PrivateOutput found;
    bool ok = keep_output_private(fd, "standard output", &found, &err);
    close(fd);
    if (reader >= 0) close(reader);
    EXPECT_EQ(ok, c.ok) << err;
    EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
    EXPECT_TRUE(found.regular);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & 077) == 0, c.made_private || (c.mode & 077) == 0);
    if (ok) {
      EXPECT_EQ(found.made_private, c.made_private);
      EXPECT_EQ(found.mode, st.st_mode & 07777);
    }
    EXPECT_EQ(dir.read("out"), c.bytes);
  }
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  PrivateOutput found;
  std::string err;
  EXPECT_TRUE(keep_output_private(pipe_ends[1], "standard output", &found, &err)) << err;
  EXPECT_FALSE(found.regular);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

// The in-place rewrite that a lab's password file gets: the same file, which every reader
// that holds it open reads anew, and never a mix of the old and the new bytes.
TEST(RewriteInPlace, TheSameFileWholeOrNotAtAll) {
  struct Case {
    const char* name;
    std::string old;
    rlim_t limit;  // the file size limit, in bytes
    bool ok;
    const char* message;  // part of the error
  };
  const std::string data(240, 'n');
  const Case cases[] = {
      {"the same size", std::string(240, 'o'), RLIM_INFINITY, true, ""},
      {"a longer old file is cut", std::string(300, 'o'), RLIM_INFINITY, true, ""},
      {"a shorter old file grows", std::string(10, 'o'), RLIM_INFINITY, true, ""},
      {"a file size limit that would cut the write short", std::string(240, 'o'), 100, false,
       "cannot write f: the file size limit (ulimit -f) is too small"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("f", c.old);
    struct stat before {};
    stat(dir.file("f").c_str(), &before);
    int reader = open(dir.file("f").c_str(), O_RDONLY);
    int fd = open(dir.file("f").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    struct rlimit old {
    }, small{};
    getrlimit(RLIMIT_FSIZE, &old);
    small = old;
    small.rlim_cur = c.limit;
    sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    std::string err;
    bool ok = rewrite_in_place(fd, data, "f", &err);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    close(fd);
    EXPECT_EQ(ok, c.ok) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    std::string after = dir.read("f");
    EXPECT_EQ(after, c.ok ? data : c.old);
    char seen[300] = {};
    ssize_t n = pread(reader, seen, sizeof seen, 0);
    close(reader);
    EXPECT_EQ(std::string(seen, static_cast<size_t>(n > 0 ? n : 0)), after);
    struct stat st {};
    stat(dir.file("f").c_str(), &st);
    EXPECT_EQ(st.st_ino, before.st_ino);
  }
}

}  // namespace
// What a hold keeps from arriving while a file is written: every signal that would end or
// stop the program, and no fault of the write's own, which could not wait.
TEST(SignalHold, HoldsEverySignalThatEndsOrStopsTheProgramButItsOwnFaults) {
  struct Row {
    int sig;
    bool held;
  };
  const Row rows[] = {
      {SIGTERM, true}, {SIGHUP, true},    {SIGINT, true},   {SIGQUIT, true}, {SIGTSTP, true},
      {SIGUSR1, true}, {SIGUSR2, true},   {SIGALRM, true},  {SIGABRT, true}, {SIGXCPU, true},
      {SIGXFSZ, true}, {SIGVTALRM, true}, {SIGPROF, true},  {SIGIO, true},   {SIGPWR, true},
      {SIGTTIN, true}, {SIGRTMIN, true},  {SIGSEGV, false}, {SIGBUS, false}, {SIGFPE, false},
      {SIGILL, false}, {SIGSYS, false},
  };
  sigset_t before, during, after;
  sigprocmask(SIG_SETMASK, nullptr, &before);
  {
    SignalHold hold;
    sigprocmask(SIG_SETMASK, nullptr, &during);
  }
  sigprocmask(SIG_SETMASK, nullptr, &after);
  for (const Row& r : rows) {
    EXPECT_EQ(sigismember(&during, r.sig) == 1, r.held) << strsignal(r.sig);
    EXPECT_EQ(sigismember(&after, r.sig), sigismember(&before, r.sig)) << strsignal(r.sig);
  }
}

// A write past the file size limit under a hold fails, and the program goes on to say so.
TEST(SignalHold, AWritePastTheFileSizeLimitFailsWithoutEndingTheProgram) {
  TempDir dir;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit small{1024, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &small);
    int fd = open(dir.file("f").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string bytes(4096, 'x');
    ssize_t n;
    {
      SignalHold hold;
      n = write(fd, bytes.data(), bytes.size());
      n = n == 1024 ? write(fd, bytes.data(), bytes.size()) : n;
    }
    _exit(n < 0 && errno == EFBIG ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace quizgate
