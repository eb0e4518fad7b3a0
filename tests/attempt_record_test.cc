// The attempt record as quizgate writes it: whole lines from many writers at once, nothing
// where a limit, a full disk or a kill would cut a line, and, as root with a setgid quizgate
// of the test's own, what a student's run in a lab adds, what it adds nowhere else, and
// what it never changes.
#include "attempt_record.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>

#include "answer_key.h"
#include "atomic_write.h"
#include "harness.h"
#include "key_and_bank.h"
#include "key_and_bank_writer.h"
#include "lab_setup.h"
#include "password_file.h"
#include "question_bank.h"
#include "record_queries.h"
#include "results.h"
#include "settings_writer.h"
#include "terminal.h"
#include "text.h"

namespace quizgate {
namespace {

using harness::shell_quote;
using harness::TempDir;
using harness::Terminal;

const std::string kUser = "abc123";
const std::string kInstructor = TEST_INSTRUCTOR_PASSWORD;

// The finish line of writer w's n-th attempt, padded by a long name to span pages of the
// file (a line's bytes then cross a page boundary, where a cut write could split them).
std::string line_of(int w, int n, size_t name_length = 600) {
  RecordEvent e;
  e.finish = true;
  e.time = 1798070400 + n;
  e.uid = 1000 + w;
  e.user = "w" + std::to_string(w) + std::string(name_length, '@');  // escaped: 3 bytes each
  e.terminal = "/dev/pts/" + std::to_string(w);
  e.pid = 100000 + w * 1000 + n;
  e.build = "0123456789ab";
  for (int q = 1; q <= kTestLength; ++q) {
    e.asked[q] = q;
    e.answers[q] = static_cast<char>('1' + (q + n) % 4);
    e.right[q] = '1';
    e.score += e.answers[q] == '1';
  }
  return record_line(e);
}

int open_record(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

std::string contents(const std::string& path) {
  std::string bytes;
  read_file(path, &bytes);
  return bytes;
}

// What check says of a record's contents, each finding a line.
std::string messages(const std::vector<RecordFinding>& found) {
  std::string s;
  for (const RecordFinding& f : found) s += f.message + "; mend: " + f.mend + "\n";
  return s;
}

// Runs f in a child; its exit status, or 128 + the signal that ended it.
int in_child(const std::function<int()>& f) {
  pid_t pid = fork();
  if (pid == 0) _exit(f());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(AppendLine, FortyWritersAtOnceLeaveWholeLines) {
  TempDir tmp;
  std::string path = tmp.file(kRecordFile);
  constexpr int kWriters = 40, kLines = 25;
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);  // all start when the gate closes
      int fd = open_record(path);
      int ok = 0;
      for (int n = 0; n < kLines; ++n) ok += append_line(fd, line_of(w, n));
      _exit(ok == kLines ? 0 : 1);
    }
    writers.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : writers) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string bytes = contents(path);
  std::multiset<std::string> lines, expected;
  for (size_t at = 0, nl; (nl = bytes.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.insert(bytes.substr(at, nl + 1 - at));
  for (int w = 0; w < kWriters; ++w)
    for (int n = 0; n < kLines; ++n) expected.insert(line_of(w, n));
  EXPECT_TRUE(lines == expected) << lines.size() << " lines";
  RecordContents read = read_record(bytes);
  EXPECT_EQ(read.attempts.size(), static_cast<size_t>(kWriters * kLines));
  EXPECT_EQ(read.fragments + read.unreadable, 0);
}

// A file size limit the line would cross: nothing is written, and the program lives on
// whatever SIGXFSZ does. A soft limit under the hard one is no limit to the record.
TEST(AppendLine, AFileSizeLimitWritesTheLineWholeOrNotAtAll) {
  struct Case {
    const char* name;
    long soft_over, hard_over;  // the limits, from the size the line would make
    bool ignore_xfsz;
    bool written;
  };
  const long kNone = 1L << 40;
  const Case cases[] = {
      {"a byte short, SIGXFSZ as it comes", -1, -1, false, false},
      {"a byte short, SIGXFSZ ignored", -1, -1, true, false},
      {"just enough", 0, 0, false, true},
      {"a low soft limit under a high hard one", -500, kNone, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::string path = tmp.file(kRecordFile);
    std::string before = line_of(1, 1);
    tmp.write(kRecordFile, before);
    std::string line = line_of(2, 2);
    long whole = static_cast<long>(before.size() + line.size());
    int status = in_child([&] {
      signal(SIGXFSZ, c.ignore_xfsz ? SIG_IGN : SIG_DFL);
      rlimit limit{static_cast<rlim_t>(whole + c.soft_over),
                   c.hard_over == kNone ? RLIM_INFINITY : static_cast<rlim_t>(whole + c.hard_over)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 90;
      int fd = open(path.c_str(), O_WRONLY | O_APPEND);
      bool ok = append_line(fd, line);
      rlimit after{};
      getrlimit(RLIMIT_FSIZE, &after);
      if (after.rlim_cur != limit.rlim_cur) return 91;  // the user's limit is put back
      return ok ? 1 : 0;
    });
    EXPECT_EQ(status, c.written ? 1 : 0);
    EXPECT_EQ(contents(path), c.written ? before + line : before);
  }
}

// A mount of its own, as root, a few pages large.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small file system";
    if (mount("tmpfs", tmp_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(tmp_.path().c_str(), MNT_DETACH);
  }
  TempDir tmp_;
  bool mounted_ = false;
};

TEST_F(FullDisk, LinesThatDoNotFitAreNotWrittenAndTheNextOnesReadWhole) {
  std::string path = tmp_.file(kRecordFile);
  int fd = open_record(path);
  ASSERT_GE(fd, 0);
  // The rest of the disk taken by another file.
  int filler = open(tmp_.file("filler").c_str(), O_WRONLY | O_CREAT, 0600);
  std::string block(4096, 'x');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  while (write(filler, "x", 1) > 0) {
  }
  int written = 0, refused = 0;
  for (int n = 0; n < 200 && refused < 3; ++n) {
    if (append_line(fd, line_of(3, n, 200)))
      ++written;
    else
      ++refused;
  }
  EXPECT_GT(refused, 0);
  close(filler);
  unlink(tmp_.file("filler").c_str());
  ASSERT_TRUE(append_line(fd, line_of(4, 0, 200)));
  close(fd);
  RecordContents read = read_record(contents(path));
  EXPECT_EQ(read.attempts.size(), static_cast<size_t>(written + 1));
  EXPECT_EQ(read.unreadable, 0);
  EXPECT_LE(read.fragments, refused);
  EXPECT_EQ(read.attempts.back().user, "w4" + std::string(200, '@'));
}

// Writers killed at random moments in the middle of their writes: a terminating signal
// waits for the line to be whole; SIGKILL, which nothing holds off, may leave a part of
// one, which the reader passes over, and the lines after it read whole.
TEST(AppendLine, AKillLeavesTheLineWholeOrAPartTheReaderPassesOver) {
  struct Case {
    int sig;
    bool whole;  // every line written is whole
  };
  for (Case c : {Case{SIGTERM, true}, Case{SIGHUP, true}, Case{SIGKILL, false}}) {
    SCOPED_TRACE(strsignal(c.sig));
    TempDir tmp;
    std::string path = tmp.file(kRecordFile);
    close(open_record(path));
    // Lines of a hundred pages, so that a kill lands within a write.
    std::string big = line_of(5, 0, 100000);
    for (int k = 0; k < 20; ++k) {
      pid_t pid = fork();
      if (pid == 0) {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        for (;;) append_line(fd, big);
      }
      timespec pause{0, 1000000 + 250000 * k};
      nanosleep(&pause, nullptr);
      kill(pid, c.sig);
      waitpid(pid, nullptr, 0);
    }
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_TRUE(append_line(fd, line_of(6, 0)));
    close(fd);
    RecordContents read = read_record(contents(path));
    EXPECT_EQ(read.unreadable, 0);
    if (c.whole) {
      EXPECT_EQ(read.fragments, 0);
    }
    ASSERT_FALSE(read.attempts.empty());
    EXPECT_EQ(read.attempts.back().user, "w6" + std::string(600, '@'));
  }
}

TEST(BuildIdentity, ChangesWithEveryBuildAndOnlyThen) {
  TempDir tmp;
  std::string err;
  auto build = [&] {
    ASSERT_TRUE(harness::build_pair(tmp.path(), std::string(20, 'x'), std::string(20, 'y'),
                                    std::nullopt, &err))
        << err;
  };
  build();
  std::string first = current_build(tmp.path());
  EXPECT_EQ(first.size(), 12u);
  EXPECT_EQ(current_build(tmp.path()), first);
  chmod(tmp.file(kAnswerKeyFile).c_str(), 0600);  // init and chmod change no build
  EXPECT_EQ(current_build(tmp.path()), first);
  build();  // the same bytes again are still a new build
  EXPECT_NE(current_build(tmp.path()), first);
  unlink(tmp.file(kQuestionBankFile).c_str());
  EXPECT_EQ(current_build(tmp.path()), "");
}

// A time as a line writes it, worked out by hand at the calendar's turns, and the same as
// libc's for times spread over every year of four digits and past them.
TEST(UtcTime, IsTheCalendarsAtItsTurnsAndLibcsEverywhere) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},  // a leap day of a year of 400
      {1709251199, "2024-02-29T23:59:59Z"},
      {-2203891200, "1900-03-01T00:00:00Z"},  // 1900 has no 29 February
      {1798070402, "2026-12-24T00:00:02Z"},
      {-30610224000, "1000-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(utc_time(c.seconds), c.text) << c.seconds;
  auto libc = [](std::int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    tm parts{};
    char text[64];
    if (gmtime_r(&t, &parts) == nullptr ||
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
      return std::string("-");
    return std::string(text);
  };
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> any(-40000000000, 300000000000);
  for (int i = 0; i < 200000; ++i) {
    std::int64_t t = any(random);
    ASSERT_EQ(utc_time(t), libc(t)) << t;
  }
  std::string out = "at ";
  append_utc_time(86399, TimeText::kSeconds, &out);
  EXPECT_EQ(out, "at 1970-01-01T23:59:59Z");
}

// The reports' times to the minute, as libc writes them, inside the years of four digits
// and beyond them.
TEST(UtcTime, ToTheMinuteIsTheSecondsCutShort) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01 00:00"},           {1798070400 + 9 * 3600 + 15 * 60 + 59, "2026-12-24 09:15"},
      {-1, "1969-12-31 23:59"},          {253402300800, "10000-01-01 00:00"},
      {-30610224001, "999-12-31 23:59"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(utc_time(seconds, TimeText::kMinutes), text);
  std::string out = "from ";
  append_utc_time(60, TimeText::kMinutes, &out);
  EXPECT_EQ(out, "from 1970-01-01 00:01");
}

// A time on the command line takes a date, minutes or seconds; a record's time is only
// what a line writes, from 1970 on. Each reads back what utc_time writes.
TEST(ParseUtcTime, DatesAndTimesAndTheRecordsOneForm) {
  constexpr std::int64_t kDay = 1798070400;  // 2026-12-24T00:00:00Z
  struct Case {
    const char* text;
    bool end_of_day;
    bool ok;      // a time on the command line
    bool record;  // a time a record's line may hold
    std::int64_t seconds;
  };
  constexpr std::int64_t kAt = kDay + 9 * 3600 + 15 * 60;  // 09:15
  const Case cases[] = {
      {"2026-12-24", false, true, false, kDay},
      {"2026-12-24", true, true, false, kDay + 86400},
      {"2026-12-24T09:15", true, true, false, kAt},
      {"2026-12-24 09:15:30", false, true, false, kAt + 30},
      {"2026-12-24T09:15:30", false, true, false, kAt + 30},
      {"2026-12-24T09:15:30Z", false, true, true, kAt + 30},
      {"2026-12-24T23:59:60Z", false, true, true, kDay + 86400},  // a leap second
      {"1970-01-01", false, true, false, 0},
      {"1970-01-01T00:00:00Z", false, true, true, 0},
      {"1969-12-31T23:59:59Z", false, true, false, -1},
      {"2024-03-01", false, true, false, 1709251200},  // after a leap day
      {"2026-13-01", false, false, false, 0},
      {"2026-12-24T25:00", false, false, false, 0},
      {"2026-12-24T09:60", false, false, false, 0},
      {"2026-12-24T09:15:61Z", false, false, false, 0},
      {"24.12.2026", false, false, false, 0},
      {"2026-12-24T09", false, false, false, 0},
      {"2026-12-24T09:15:3Z", false, false, false, 0},
      {"", false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t t = -7;
    EXPECT_EQ(parse_utc_time(c.text, c.end_of_day, &t), c.ok);
    EXPECT_EQ(t, c.ok ? c.seconds : -7);
    t = -7;
    EXPECT_EQ(parse_record_time(c.text, &t), c.record);
    EXPECT_EQ(t, c.record ? c.seconds : -7);
  }
  std::mt19937_64 random(3);
  std::uniform_int_distribution<std::int64_t> any(0, 253402300799);
  for (int i = 0; i < 10000; ++i) {
    std::int64_t t = any(random), read = -1;
    ASSERT_TRUE(parse_record_time(utc_time(t), &read)) << t;
    ASSERT_EQ(read, t);
    ASSERT_TRUE(parse_utc_time(utc_time(t, TimeText::kMinutes), false, &read)) << t;
    ASSERT_EQ(read, t - t % 60);
  }
}

TEST(TerminalName, IsTheDevicesWhateverPathNamesIt) {
  struct Case {
    unsigned major, minor;
    const char* name;
  };
  const Case cases[] = {
      {136, 0, "pts/0"},      {136, 7, "pts/7"}, {136, 4095, "pts/4095"}, {137, 3, "pts/259"},
      {143, 255, "pts/2047"}, {4, 1, "tty1"},    {4, 63, "tty63"},        {4, 64, "ttyS0"},
      {4, 70, "ttyS6"},       {188, 0, "188:0"}, {5, 0, "5:0"},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal_name(makedev(c.major, c.minor)), c.name);
}

// Room for a line: under the limit and above the margin of free space; at the limit, once,
// the mark, which takes the record past it for good.
TEST(RoomFor, TheLimitStopsTheRecordOnceAndShortSpaceSkipsLines) {
  const std::int64_t kGiB = std::int64_t{1} << 30, kPlenty = 100 * kGiB;
  EXPECT_EQ(record_space_margin(kPlenty), 64 << 20);
  EXPECT_EQ(record_space_margin(1 << 20), (1 << 20) / 20);
  struct Case {
    const char* name;
    std::int64_t size, line, limit, free, total;
    Room room;
  };
  const Case cases[] = {
      {"an empty record", 0, 200, 1000, kPlenty, kPlenty, Room::kLine},
      {"the line just fits", 800, 200, 1000, kPlenty, kPlenty, Room::kLine},
      {"a byte over: the mark", 801, 200, 1000, kPlenty, kPlenty, Room::kMark},
      {"at the limit itself: the mark", 1000, 200, 1000, kPlenty, kPlenty, Room::kMark},
      {"past the limit: nothing", 1001, 1, 1000, kPlenty, kPlenty, Room::kNothing},
      {"free space above the margin", 0, 200, 1000, (64 << 20) + 202, kPlenty, Room::kLine},
      {"free space a byte short of the margin", 0, 200, 1000, (64 << 20) + 201, kPlenty,
       Room::kSpace},
      {"a small file system's twentieth", 0, 200, 1000, 5000 + 202, 100000, Room::kLine},
      {"short of it", 0, 200, 1000, 5000 + 201, 100000, Room::kSpace},
      {"no limit's mark where space is short", 900, 200, 1000, 100, 100000, Room::kSpace},
      {"a full disk", 0, 200, 1000, 0, 100000, Room::kSpace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(room_for(c.size, c.line, c.limit, c.free, c.total), c.room);
  }
  // The limit's mark is longer than the line it stands for, start or finish, so that it
  // takes the record past the limit; no mark is longer by more than the two bytes the
  // margin keeps for it.
  RecordEvent e;
  for (bool finish : {false, true}) {
    for (Mark mark : {Mark::kStopped, Mark::kCapped, Mark::kNoSpace}) {
      SCOPED_TRACE(static_cast<int>(mark));
      e.finish = finish;
      e.mark = Mark::kNone;
      size_t line = record_line(e).size();
      e.mark = mark;
      if (mark == Mark::kStopped) {
        EXPECT_GT(record_line(e).size(), line);
      }
      EXPECT_LE(record_line(e).size(), line + 2);
    }
  }
}

// A student's share: their lines up to it, then the first one kept out once as the mark.
TEST(AttemptRecord, AStudentsShareTakesLinesUpToItThenOneMark) {
  EXPECT_EQ(record_share(kDefaultRecordLimit), kDefaultRecordLimit / 32);
  EXPECT_EQ(record_share(100000), 64 << 10);
  struct Case {
    const char* name;
    std::uint64_t taken;
    std::int64_t line;
    Room room;
  };
  const Case cases[] = {
      {"nothing taken", 0, 200, Room::kLine},
      {"the line just fits", 800, 200, Room::kLine},
      {"a byte over: the mark", 801, 200, Room::kMark},
      {"at the share itself: the mark", 1000, 200, Room::kMark},
      {"past it: nothing", 1001, 1, Room::kNothing},
      {"far past it, near the counter's end", ~std::uint64_t{0} - 10, 200, Room::kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(share_room(c.taken, c.line, 1000), c.room);
  }
}

// As root: a group of the test's own, a setgid copy of quizgate and a lab with recording
// on, and the user nobody as the student.
class RecordingLab : public harness::SetgidFixture {
 protected:
  RecordingLab() : SetgidFixture("qgrec") {}

  void SetUp() override {
    SetgidFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string err;
    lab_ = tmp_.file("lab");
    ASSERT_TRUE(init_lab(lab_, group_, &err)) << err;
    make_test(lab_);
    record_ = lab_ + "/" + kRecordFile;
  }

  // 20 questions, each naming its number, all with the right answer 1 (or each the same
  // text, so that every draw shows the same screens), and the user password.
  static void make_test(const std::string& dir, bool same_texts = false) {
    std::string bank, key, err;
    for (int q = 1; q <= 20; ++q) {
      bank +=
          "\r\n" + (same_texts ? std::string("A question") : "Lab question " + std::to_string(q)) +
          "\r\n1) a\r\n2) b\r\n3) c\r\n4) d\r\n" + std::string(1, static_cast<char>(kSeparator));
      key.push_back(static_cast<char>(answer_code('1')));
    }
    ASSERT_TRUE(harness::build_pair(dir, bank, key, lab_access(dir, kQuestionBankFile), &err))
        << err;
    ASSERT_TRUE(
        write_lab_file(dir, kPasswordFile, password_file_bytes(password_from(kUser)), &err));
  }

  // A shell command that runs quizgate as nobody in dir, with limits and an environment.
  std::string as_student(const std::string& dir, const std::string& before = "") {
    return "setpriv --reuid=65534 --regid=65534 --clear-groups env USER=mallory "
           "LOGNAME=mallory sh -c " +
           shell_quote(before + "cd " + shell_quote(dir) + " && exec " + shell_quote(bin_));
  }

  // A whole test with piped keys, answering 1 throughout (or wrong where wrong says).
  std::string piped_run(const std::string& dir, int* status, const std::string& before = "") {
    std::string keys = kUser;
    for (int n = 0; n < 15; ++n) keys += "1\n";
    tmp_.write("keys", keys + "n");
    chmod(tmp_.file("keys").c_str(), 0644);
    return harness::run(as_student(dir, before) + " < " + shell_quote(tmp_.file("keys")), status);
  }

  void record_on() {
    std::string err;
    ASSERT_TRUE(set_recording(lab_, group_, true, &err)) << err;
  }

  // Adds more to the settings file the setgid quizgate reads (the next fixture's make
  // writes it anew).
  void lab_settings(const std::string& more) {
    std::string err;
    std::string text = "instructor_password = " + hash_password(kInstructor, &err) + "\n" + more;
    ASSERT_TRUE(replace_file(LAB_SETTINGS_FILE, text, FileAccess{0640, group_}, &err)) << err;
  }

  // The record's lines, each its EVENT field.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    std::string bytes = contents(record_);
    for (size_t at = 0, nl; (nl = bytes.find('\n', at)) != std::string::npos; at = nl + 1) {
      size_t tab = bytes.find('\t', at);
      out.push_back(bytes.substr(tab + 1, bytes.find('\t', tab + 1) - tab - 1));
    }
    return out;
  }

  std::string lab_, record_;
};

// Every file of dir with its bytes, mode, owner and modification time.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : {std::string(kAnswerKeyFile), std::string(kQuestionBankFile),
                                  std::string(kPasswordFile), std::string(kRecordFile)}) {
    struct stat st {};
    std::string path = dir + "/" + name;
    if (lstat(path.c_str(), &st) != 0) continue;
    files[name] = contents(path) + "|" + std::to_string(st.st_mode) + "|" +
                  std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + "|" +
                  std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  files["ls"] = harness::run("ls -a " + shell_quote(dir));
  return files;
}

TEST_F(RecordingLab, OffChangesNoByteOfTheLabNorOfWhatTheStudentSees) {
  make_test(lab_, true);
  // Never turned on; turned off with its lines kept.
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "turned off" : "never on");
    if (kept) {
      record_on();
      int status = -1;
      piped_run(lab_, &status);
      std::string err;
      ASSERT_TRUE(set_recording(lab_, group_, false, &err)) << err;
      std::string lines = contents(record_);
      ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
    }
    std::map<std::string, std::string> before = snapshot(lab_);
    int status = -1;
    std::string off = piped_run(lab_, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(snapshot(lab_), before);
    EXPECT_NE(off.find("You have answered 15 questions out of 15 correctly."), std::string::npos);
    // What the student sees is the same with recording on.
    record_on();
    std::string on = piped_run(lab_, &status);
    EXPECT_EQ(on, off);
    unlink(record_.c_str());
  }
}

TEST_F(RecordingLab, AnAttemptInATerminalIsTheStudentsAndNoStudentReadsIt) {
  record_on();
  Terminal t;
  t.start(as_student(lab_), tmp_.path());
  ASSERT_TRUE(t.wait_text("Enter Password")) << t.last_screen_text();
  std::string tty = t.pane_format("#{pane_tty}");
  t.type(kUser);
  std::vector<std::int64_t> shown;
  for (int n = 1; n <= 15; ++n) {
    std::smatch m;
    ASSERT_TRUE(t.wait_for([&](const harness::Screen& s) {
      return s.row(1) == " Question #" + std::to_string(n) && s.contains("Your choice is answer #");
    })) << t.last_screen_text();
    std::string text = t.screen().text();
    ASSERT_TRUE(std::regex_search(text, m, std::regex("Lab question (\\d+)")));
    shown.push_back(std::stoll(m[1].str()));
    t.type(n % 3 == 0 ? "2\n" : "1\n");  // 5 wrong
  }
  ASSERT_TRUE(t.wait_text("You have answered 10 questions out of 15 correctly."));
  t.type("n");
  EXPECT_EQ(t.wait_exit(), 0);

  std::string bytes = contents(record_);
  RecordContents read = read_record(bytes);
  ASSERT_EQ(read.attempts.size(), 1u) << bytes;
  const Attempt& a = read.attempts[0];
  EXPECT_EQ(a.user, "nobody");  // the real user id's, whatever USER says
  EXPECT_EQ(bytes.find("\t65534\tnobody\t"), bytes.find('\t', 4) + 21) << bytes;
  EXPECT_EQ("/dev/" + a.terminal, tty);
  EXPECT_EQ(a.build, current_build(lab_));
  EXPECT_EQ(a.score, 10);
  EXPECT_GE(a.finished, a.started);
  for (int n = 1; n <= 15; ++n) {
    EXPECT_EQ(a.asked[n], shown[static_cast<size_t>(n - 1)]);
    EXPECT_EQ(a.answers[n], n % 3 == 0 ? '2' : '1');
    EXPECT_EQ(a.right[n], '1');
  }
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2);
  // The student can neither read it nor add to it.
  struct stat st {};
  ASSERT_EQ(stat(record_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, kRecordOnMode);
  EXPECT_EQ(st.st_gid, group_);
  std::string out = harness::run(
      "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " +
      shell_quote("cat " + shell_quote(record_) + "; echo forged >> " + shell_quote(record_)) +
      " 2>&1");
  EXPECT_EQ(out.find("nobody"), std::string::npos) << out;
  EXPECT_EQ(contents(record_), bytes);
}

TEST_F(RecordingLab, AStudentsOwnDirectoryRecordsNothing) {
  record_on();
  std::string own = tmp_.file("own");
  ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
  make_test(own);
  // A record of the student's own that anyone may write, and a link to the lab's.
  std::string mine = own + "/" + kRecordFile;
  tmp_.write("own/" + std::string(kRecordFile), "");
  chmod(mine.c_str(), 0666);
  harness::run("chown -R 65534:65534 " + shell_quote(own));
  std::string err;
  std::string lab2 = tmp_.file("lab2");
  ASSERT_TRUE(init_lab(lab2, group_, &err)) << err;
  make_test(lab2);
  ASSERT_EQ(symlink(record_.c_str(), (lab2 + "/" + kRecordFile).c_str()), 0);
  for (const std::string& dir : {own, lab2}) {
    SCOPED_TRACE(dir);
    int status = -1;
    std::string out = piped_run(dir, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("out of 15 correctly"), std::string::npos) << out;
  }
  EXPECT_EQ(contents(mine), "");
  EXPECT_EQ(contents(record_), "");
}

TEST_F(RecordingLab, FortyStudentsFinishingAtOnceLeaveEightyWholeLines) {
  record_on();
  std::string keys = kUser;
  for (int n = 0; n < 15; ++n) keys += "1\n";
  tmp_.write("keys", keys + "n");
  chmod(tmp_.file("keys").c_str(), 0644);
  std::string runs;
  for (int k = 0; k < 40; ++k)
    runs += as_student(lab_) + " < " + shell_quote(tmp_.file("keys")) + " >/dev/null & ";
  int status = -1;
  harness::run(runs + "wait", &status);
  std::string bytes = contents(record_);
  RecordContents read = read_record(bytes);
  EXPECT_EQ(read.fragments + read.unreadable, 0);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 80);
  ASSERT_EQ(read.attempts.size(), 40u);
  std::set<std::string> terminals;
  for (const Attempt& a : read.attempts) {
    EXPECT_EQ(a.user, "nobody");
    EXPECT_EQ(a.score, 15);
    EXPECT_GE(a.started, 0);
    EXPECT_EQ(a.terminal, "");  // standard input is a pipe
  }
}

// A terminal reached through a path of the student's naming (a mount of /dev/pts of their
// own, under a name with escape codes) is recorded as the device it is.
TEST_F(RecordingLab, TheTerminalIsTheDeviceWhateverPathTheStudentOpensItBy) {
  // unshare -m makes every mount private from /, which a chroot whose root is no mount of
  // its own (as pbuilder makes) refuses; the mount would otherwise reach the host's mounts.
  int probe = -1;
  std::string said = harness::run("unshare -m true 2>&1", &probe);
  if (probe != 0) GTEST_SKIP() << "no mount namespace of its own here: " << trim(said);
  record_on();
  make_test(lab_, true);
  std::string alias = tmp_.file("alias");
  Terminal t;
  std::string student = as_student(lab_);
  t.start("unshare -m sh -c " +
              shell_quote("d=" + shell_quote(alias) +
                          "/$(printf 'x\\033[2J\\007\\342\\200\\256'); mkdir -p \"$d\" && "
                          "mount --bind /dev/pts \"$d\" && t=$(tty) && exec " +
                          student + " < \"$d/${t#/dev/pts/}\""),
          tmp_.path());
  ASSERT_TRUE(t.wait_text("Enter Password")) << t.last_screen_text();
  std::string tty = t.pane_format("#{pane_tty}");
  t.type(kUser);
  for (int n = 1; n <= 15; ++n) {
    ASSERT_TRUE(harness::wait_question(t, n)) << t.last_screen_text();
    t.type("1\n");
  }
  ASSERT_TRUE(t.wait_text("out of 15 correctly")) << t.last_screen_text();
  t.type("n");
  EXPECT_EQ(t.wait_exit(), 0);
  std::string bytes = contents(record_);
  RecordContents read = read_record(bytes);
  ASSERT_EQ(read.attempts.size(), 1u) << bytes;
  EXPECT_EQ("/dev/" + read.attempts[0].terminal, tty) << bytes;
  EXPECT_EQ(bytes.find("alias"), std::string::npos) << bytes;
}

// Runs that end before the first answer, as many as a student likes, add nothing; the
// first answer adds the start, with the time the questions were drawn.
TEST_F(RecordingLab, AStartCostsTheRecordNothingUntilItsFirstAnswer) {
  record_on();
  for (const std::string& keys : {kUser, kUser + "x\n", kUser + "5\n\n", std::string("abc")}) {
    SCOPED_TRACE(keys);
    tmp_.write("keys", keys);
    int status = -1;
    for (int k = 0; k < 3; ++k)
      harness::run(as_student(lab_) + " < " + shell_quote(tmp_.file("keys")), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(contents(record_), "");
  }
  time_t before = time(nullptr);
  tmp_.write("keys", kUser + "x\n1\n");
  harness::run(as_student(lab_) + " < " + shell_quote(tmp_.file("keys")));
  EXPECT_EQ(events(), std::vector<std::string>{"start"});
  RecordContents read = read_record(contents(record_));
  ASSERT_EQ(read.attempts.size(), 1u);
  EXPECT_GE(read.attempts[0].started, before);
  EXPECT_EQ(read.attempts[0].finished, -1);
}

// The instructor's limit: lines are added up to it, then the first line kept out is written
// once as the mark and nothing more, whatever the runs; the student's run is the same
// throughout. A higher limit lets recording go on.
TEST_F(RecordingLab, TheRecordStopsAtItsLimitWithOneMark) {
  record_on();
  make_test(lab_, true);
  int status = -1;
  std::string plain = piped_run(lab_, &status);
  size_t attempt = contents(record_).size();
  ASSERT_GT(attempt, 200u);
  unlink(record_.c_str());
  record_on();
  std::int64_t limit = static_cast<std::int64_t>(attempt * 3 + attempt / 2);
  lab_settings("record_limit = " + std::to_string(limit) + "\n");
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(piped_run(lab_, &status), plain);
    EXPECT_EQ(status, 0);
  }
  std::vector<std::string> e = events();
  const std::vector<std::string> stopped = {"start", "finish", "start", "finish",
                                            "start", "finish", "start", "stopped"};
  EXPECT_EQ(e, stopped);
  std::string full = contents(record_);
  EXPECT_GT(static_cast<std::int64_t>(full.size()), limit);
  EXPECT_LE(full.size(), static_cast<size_t>(limit) + attempt);
  EXPECT_EQ(full.back(), '\n');
  EXPECT_NE(full.find("\tstopped\t" + utc_time(time(nullptr)).substr(0, 10)), std::string::npos);
  // Even a start alone, at a limit far below, adds nothing now.
  tmp_.write("keys", kUser + "1\n");
  harness::run(as_student(lab_) + " < " + shell_quote(tmp_.file("keys")));
  EXPECT_EQ(contents(record_), full);
  lab_settings("record_limit = 1M\n");
  piped_run(lab_, &status);
  e = events();
  ASSERT_EQ(e.size(), stopped.size() + 2);
  EXPECT_EQ(e.back(), "finish");
}

// A file system with less free space than its margin, short of full: lines are passed over
// as on a full disk, and added again once there is room.
TEST_F(RecordingLab, ShortFreeSpaceRecordsNothingUntilThereIsRoom) {
  std::string small = tmp_.file("small");
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  if (mount("tmpfs", small.c_str(), "tmpfs", MS_NODEV, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  std::string err;
  ASSERT_TRUE(init_lab(small, group_, &err)) << err;
  make_test(small, true);
  ASSERT_TRUE(set_recording(small, group_, true, &err)) << err;
  std::string record = small + "/" + kRecordFile;
  int status = -1;
  std::string plain = piped_run(small, &status);
  ASSERT_EQ(std::count(plain.begin(), plain.end(), '\n') > 0, true);
  std::string before = contents(record);
  ASSERT_FALSE(before.empty());
  // Filled to leave half the margin, far more than a line needs.
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(small.c_str(), &vfs), 0);
  std::int64_t free = static_cast<std::int64_t>(vfs.f_bavail * vfs.f_frsize);
  std::int64_t margin = record_space_margin(static_cast<std::int64_t>(vfs.f_blocks * vfs.f_frsize));
  std::string filler = small + "/filler";
  int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
  std::string bytes(static_cast<size_t>(free - margin / 2), 'x');
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  std::int64_t limit = kDefaultRecordLimit;
  EXPECT_FALSE(space_findings(record, limit).empty());  // a small file system: close
  for (int k = 0; k < 3; ++k) EXPECT_EQ(piped_run(small, &status), plain);
  // The first line kept out is the mark, and the rest nothing.
  std::string gap = contents(record);
  ASSERT_EQ(gap.substr(0, before.size()), before);
  EXPECT_EQ(gap.find("@1\tnospace\t", before.size()), before.size()) << gap;
  EXPECT_EQ(std::count(gap.begin(), gap.end(), '\n'), 3);
  std::vector<RecordFinding> said = space_findings(record, limit);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].message.find("quizgate records no attempt now"), std::string::npos)
      << said[0].message;
  EXPECT_NE(said[0].mend.find("df -h"), std::string::npos);
  ASSERT_EQ(ftruncate(fd, 0), 0);
  close(fd);
  // Room again, but less above the margin than the record's limit leaves it: close.
  said = space_findings(record, limit);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].message.find("will stop recording before the limit"), std::string::npos)
      << said[0].message;
  EXPECT_TRUE(space_findings(record, 4096).empty());
  EXPECT_EQ(piped_run(small, &status), plain);
  std::string after = contents(record);
  EXPECT_EQ(after.substr(0, gap.size()), gap);
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 5);
  EXPECT_NE(messages(record_findings(record, limit)).find("short free space 1 time"),
            std::string::npos);
}

// A student's loop of starts with no terminal, as a flood runs: their lines stop at their
// share, with one mark naming them, and another student's attempt is recorded still.
TEST_F(RecordingLab, AFlooderStopsOnlyTheirOwnLines) {
  record_on();
  make_test(lab_, true);
  lab_settings("record_limit = 1M\n");  // the least share, 64 KiB
  tmp_.write("start", kUser + "1\n");
  chmod(tmp_.file("start").c_str(), 0644);
  std::int64_t share = record_share(1 << 20);
  // Starts of about 100 bytes: past the share.
  std::string loop = "cd " + shell_quote(lab_) + " && i=0; while [ $i -lt " +
                     std::to_string(share / 90 + 100) + " ]; do " + shell_quote(bin_) + " < " +
                     shell_quote(tmp_.file("start")) + " >/dev/null; i=$((i+1)); done; ";
  int status = -1;
  harness::run(as_student(lab_, loop) + " < " + shell_quote(tmp_.file("start")) + " >/dev/null",
               &status);
  std::vector<std::string> e = events();
  ASSERT_GT(e.size(), 100u);
  EXPECT_EQ(std::count(e.begin(), e.end(), "capped"), 1);
  EXPECT_EQ(e.back(), "capped");
  std::string flooded = contents(record_);
  EXPECT_LE(static_cast<std::int64_t>(flooded.size()), share + 200);
  EXPECT_NE(flooded.find("@1\tcapped\t" + utc_time(time(nullptr)).substr(0, 10)),
            std::string::npos);
  EXPECT_NE(flooded.rfind("\t65534\tnobody\t"), std::string::npos);
  // Another student, and the flooder again: the other's attempt alone is added.
  std::string other = "setpriv --reuid=4242 --regid=4242 --clear-groups sh -c " +
                      shell_quote("cd " + shell_quote(lab_) + " && exec " + shell_quote(bin_));
  tmp_.write("keys", kUser + "1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\nn");
  chmod(tmp_.file("keys").c_str(), 0644);
  harness::run(other + " < " + shell_quote(tmp_.file("keys")), &status);
  EXPECT_EQ(status, 0);
  piped_run(lab_, &status);
  std::string after = contents(record_);
  ASSERT_EQ(after.substr(0, flooded.size()), flooded);
  RecordContents read = read_record(after.substr(flooded.size()));
  ASSERT_EQ(read.attempts.size(), 1u) << after.substr(flooded.size());
  EXPECT_EQ(read.attempts[0].user, "4242");
  EXPECT_EQ(read.attempts[0].score, 15);
  // check names the flooder, as stopped at their share.
  std::string said = messages(record_findings(record_, 1 << 20));
  EXPECT_NE(said.find("nobody started "), std::string::npos) << said;
  EXPECT_NE(said.find("at their share of the record, and no other student's"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("4242"), std::string::npos) << said;
}

// The draw: of the clock's second unless the settings say kernel, when no start's questions
// are those the second would give.
TEST_F(RecordingLab, TheDrawIsTheClocksUnlessTheSettingsSayKernel) {
  struct Case {
    const char* settings;
    bool clock;
  };
  for (Case c : {Case{"", true}, Case{"question_draw = kernel\n", false},
                 Case{"question_draw = clock\n", true}}) {
    SCOPED_TRACE(c.settings);
    lab_settings(c.settings);
    unlink(record_.c_str());
    record_on();
    int status = -1;
    for (int k = 0; k < 3; ++k) piped_run(lab_, &status);
    RecordContents read = read_record(contents(record_));
    ASSERT_EQ(read.attempts.size(), 3u);
    for (const Attempt& a : read.attempts) {
      Generator gen = randomize(a.started);
      EXPECT_EQ(draw_questions(gen, 20) == a.asked, c.clock);
    }
  }
}

// Limits the student sets before quizgate starts: the run goes as it would without the
// record, and a line is written whole or not at all.
TEST_F(RecordingLab, TheStudentsLimitsChangeNothingOfTheRun) {
  record_on();
  make_test(lab_, true);
  tmp_.write("pad", line_of(7, 0) + line_of(7, 1));
  harness::run("cat " + shell_quote(tmp_.file("pad")) + " >> " + shell_quote(record_));
  std::string size = std::to_string(contents(record_).size());
  struct Case {
    const char* name;
    std::string limits;  // what the student's shell does before it starts quizgate
    bool recorded;
  };
  const Case cases[] = {
      {"a file size limit just above the record, SIGXFSZ as it comes",
       "prlimit --fsize=" + size + "0 ", false},
      {"the same with SIGXFSZ ignored", "trap '' XFSZ; prlimit --fsize=" + size + "0 ", false},
      {"a low soft file size limit", "prlimit --fsize=" + size + "0:unlimited ", true},
      {"few descriptors", "prlimit --nofile=12 ", false},
      {"few descriptors under a higher hard limit", "prlimit --nofile=12:4096 ", true},
  };
  int status = -1;
  std::string plain = piped_run(lab_, &status);  // the run as it is without limits
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string was = contents(record_);
    std::string limit = c.limits;
    if (size_t at = limit.find(size + "0"); at != std::string::npos)
      limit.replace(at, size.size() + 1, std::to_string(was.size() + 10));
    status = -1;
    std::string out = harness::run(
        "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " +
            shell_quote(limit + "sh -c " +
                        shell_quote("cd " + shell_quote(lab_) + " && exec " + shell_quote(bin_))) +
            " < " + shell_quote(tmp_.file("keys")),
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, plain);
    std::string now = contents(record_);
    RecordContents read = read_record(now);
    EXPECT_EQ(read.fragments + read.unreadable, 0);
    auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
    EXPECT_EQ(lines(now) - lines(was), c.recorded ? 2 : 0) << now.size() << " " << was.size();
    if (!c.recorded) {
      EXPECT_EQ(now, was);
    }
  }
}

// A lab on a file system of its own that fills up: the run is the same, the record keeps
// whole lines, and once there is room again the next attempts are added whole.
TEST_F(RecordingLab, AFullDiskChangesNothingOfTheRun) {
  std::string full = tmp_.file("full");
  ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
  if (mount("tmpfs", full.c_str(), "tmpfs", MS_NODEV, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{full};
  std::string err;
  ASSERT_TRUE(init_lab(full, group_, &err)) << err;
  make_test(full, true);
  ASSERT_TRUE(set_recording(full, group_, true, &err)) << err;
  int status = -1;
  std::string before = piped_run(full, &status);
  ASSERT_NE(before.find("You have answered 15 questions out of 15 correctly."), std::string::npos);
  int filler = open((full + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
  std::string block(4096, 'x');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  while (write(filler, "x", 1) > 0) {
  }
  std::string record = full + "/" + kRecordFile;
  for (int k = 0; k < 20; ++k) {  // until the record's own last page is full too
    EXPECT_EQ(piped_run(full, &status), before);
    EXPECT_EQ(status, 0);
  }
  RecordContents read = read_record(contents(record));
  EXPECT_EQ(read.unreadable, 0);
  size_t written = read.attempts.size();
  EXPECT_LT(written, 21u);  // the disk refused some
  close(filler);
  unlink((full + "/filler").c_str());
  EXPECT_EQ(piped_run(full, &status), before);
  read = read_record(contents(record));
  EXPECT_EQ(read.unreadable, 0);
  ASSERT_EQ(read.attempts.size(), written + 1);
  EXPECT_EQ(read.attempts.back().score, 15);
  EXPECT_GE(read.attempts.back().started, 0);
}

// The instructor's side: record turns it on and off, results reports exactly the attempts
// made, check shows the build and reports a record students could read.
TEST_F(RecordingLab, TheInstructorsCommandsReportTheAttempts) {
  // quizgate-admin finds its labs' group through the setgid quizgate beside it.
  std::string admin = tmp_.file("bin/quizgate-admin");
  harness::run("cp " + shell_quote(QUIZGATE_ADMIN_BIN) + " " + shell_quote(admin));
  int status = -1;
  auto run = [&](const std::string& args) {
    return harness::run(shell_quote(admin) + " --dir " + shell_quote(lab_) + " " + args + " 2>&1",
                        &status);
  };
  EXPECT_NE(run("record").find("recording off: no attempt record"), std::string::npos);
  EXPECT_NE(run("record on").find("recording on: quizgate adds a line to " + record_),
            std::string::npos);
  EXPECT_EQ(status, 0);
  struct stat st {};
  ASSERT_EQ(stat(record_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, kRecordOnMode);
  EXPECT_EQ(st.st_gid, group_);
  piped_run(lab_, &status);
  piped_run(lab_, &status);
  tmp_.write("keys", kUser + "1\n");  // ends after the first answer: started, never finished
  harness::run(as_student(lab_) + " < " + shell_quote(tmp_.file("keys")), &status);
  std::string build = current_build(lab_);
  std::string table = run("results");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(table, "build " + build +
                       " (the lab's test now): 1 student, 3 attempts started, 2 finished\n"
                       "student  started  finished  highest  verdict\n"
                       "nobody         3         2       15  satisfactory\n");
  EXPECT_EQ(run("results --csv"), "username,grade\nnobody,15\n");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
  std::string attempts = run("results --attempts");
  EXPECT_EQ(std::count(attempts.begin(), attempts.end(), '\n'), 4) << attempts;
  EXPECT_NE(run("results --questions").find("build " + build + ": 1 student's highest attempt"),
            std::string::npos);
  std::string checked = run("check");
  EXPECT_NE(checked.find(lab_ + ": build " + build + "; recording on: " + record_ + ", 5 lines"),
            std::string::npos)
      << checked;
  EXPECT_EQ(checked.find("quizgate-admin: " + record_), std::string::npos) << checked;
  // Opened to students, check says so and how to mend it.
  chmod(record_.c_str(), 0624);
  std::string found = run("check");
  EXPECT_NE(found.find(record_ +
                       ": every student can read it: every attempt's answers and "
                       "scores; mend: chmod 0620 " +
                       record_),
            std::string::npos)
      << found;
  // Off keeps every line; quizgate adds no more.
  EXPECT_NE(run("record off").find("the lines in it are kept (rm " + record_), std::string::npos);
  ASSERT_EQ(stat(record_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, kRecordOffMode);
  std::string kept = contents(record_);
  piped_run(lab_, &status);
  EXPECT_EQ(contents(record_), kept);
  EXPECT_NE(run("record").find("recording off: " + record_ + ", 5 lines"), std::string::npos);
  // init keeps it off, and on where it is on, with the lab's group.
  chown(record_.c_str(), static_cast<uid_t>(-1), 0);
  run("init");
  ASSERT_EQ(stat(record_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, kRecordOffMode);
  EXPECT_EQ(st.st_gid, group_);
  run("record on");
  chmod(record_.c_str(), 0664);
  run("init");
  ASSERT_EQ(stat(record_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, kRecordOnMode);
  run("record off");
  // A new build: its attempts apart, the old one's named.
  make_test(lab_);
  table = run("results");
  EXPECT_NE(table.find("build " + current_build(lab_) + " (the lab's test now): 0 students"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("other builds in the record (--build ID, or --build all):\n  " + build +
                       "  3 attempts, "),
            std::string::npos)
      << table;
  EXPECT_NE(run("results --build " + build.substr(0, 4)).find("nobody         3"),
            std::string::npos);
  EXPECT_NE(
      run("results --build ffffffffffff").find("--build ffffffffffff: no build of the record"),
      std::string::npos);
  EXPECT_EQ(status, 1);
}

// A new term: record new keeps the old record under a dated name of its own, the
// instructor's alone, and quizgate goes on recording in a fresh one; results reads either.
TEST_F(RecordingLab, ANewTermKeepsTheOldRecordAndRecordsOn) {
  std::string admin = tmp_.file("bin/quizgate-admin");
  harness::run("cp " + shell_quote(QUIZGATE_ADMIN_BIN) + " " + shell_quote(admin));
  int status = -1;
  auto run = [&](const std::string& args) {
    return harness::run(shell_quote(admin) + " --dir " + shell_quote(lab_) + " " + args + " 2>&1",
                        &status);
  };
  time_t now = time(nullptr);
  struct tm t {};
  char date[16];
  ASSERT_NE(strftime(date, sizeof date, "%Y-%m-%d", localtime_r(&now, &t)), 0u);
  std::string kept = lab_ + "/results-" + date + ".log";
  run("record on");
  piped_run(lab_, &status);
  std::string old = contents(record_);
  ASSERT_EQ(read_record(old).attempts.size(), 1u);
  EXPECT_NE(run("record new").find("the old record is kept as " + kept), std::string::npos);
  EXPECT_EQ(status, 0);
  struct stat st {};
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, kRecordOffMode);
  ASSERT_EQ(stat(record_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, kRecordOnMode);
  EXPECT_EQ(st.st_gid, group_);
  EXPECT_EQ(contents(record_), "");
  piped_run(lab_, &status);
  EXPECT_EQ(contents(kept), old);
  EXPECT_EQ(read_record(contents(record_)).attempts.size(), 1u);
  // A second new term the same day takes the next name; off is turned on again.
  run("record off");
  EXPECT_NE(run("record new").find(lab_ + "/results-" + date + "-2.log"), std::string::npos);
  ASSERT_EQ(stat(record_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, kRecordOnMode);
  EXPECT_NE(run("results --build all --record " + kept).find("nobody         1"),
            std::string::npos);
  EXPECT_EQ(status, 0);
  // The kept records are the instructor's own files: check finds nothing in them to mend.
  std::string checked = run("check");
  EXPECT_EQ(checked.find("results-"), std::string::npos) << checked;
  // The record removed after a term was kept: check tells that recording stopped.
  unlink(record_.c_str());
  checked = run("check");
  EXPECT_NE(checked.find("recording off: no attempt record, though there was one (" + lab_ +
                         "/results-" + date + "-2.log was kept from it)"),
            std::string::npos)
      << checked;
}

// record on gives the record its ledger; an old lab's record, without one, is added to as
// ever and check says how to give it one; a new record starts a new ledger.
TEST_F(RecordingLab, RecordOnGivesTheRecordItsLedgerAndAnOldLabKeepsRecording) {
  std::string admin = tmp_.file("bin/quizgate-admin");
  harness::run("cp " + shell_quote(QUIZGATE_ADMIN_BIN) + " " + shell_quote(admin));
  int status = -1;
  auto run = [&](const std::string& args) {
    return harness::run(shell_quote(admin) + " --dir " + shell_quote(lab_) + " " + args + " 2>&1",
                        &status);
  };
  std::string ledger = lab_ + "/" + kLedgerFile, err;
  run("record on");
  struct stat st {};
  ASSERT_EQ(stat(ledger.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, kLedgerMode);
  EXPECT_EQ(st.st_gid, group_);
  EXPECT_EQ(contents(ledger), new_ledger());
  piped_run(lab_, &status);
  std::string counted = contents(ledger);
  EXPECT_NE(counted, new_ledger());
  // No student reads or writes it but through quizgate.
  std::string out = harness::run("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " +
                                 shell_quote("cat " + shell_quote(ledger) +
                                             " >/dev/null && echo read; echo x >> " +
                                             shell_quote(ledger) + " && echo wrote") +
                                 " 2>/dev/null");
  EXPECT_EQ(out, "");
  // An old lab's record: added to as ever, and check names the mend.
  unlink(ledger.c_str());
  piped_run(lab_, &status);
  std::string old = contents(record_);
  EXPECT_EQ(std::count(old.begin(), old.end(), '\n'), 4);
  std::string checked = run("check");
  EXPECT_NE(checked.find(ledger + ": missing, so each student's lines are bounded by the "
                                  "whole record's limit alone"),
            std::string::npos)
      << checked;
  EXPECT_NE(checked.find("record on (the record's lines are kept)"), std::string::npos);
  // A ledger cut short, or not a ledger: nothing is recorded, and check says so.
  for (const std::string& bad : {new_ledger().substr(0, 4096), std::string(kLedgerBytes, 'x')}) {
    ASSERT_TRUE(replace_file(ledger, bad, FileAccess{kLedgerMode, group_}, &err)) << err;
    piped_run(lab_, &status);
    EXPECT_EQ(contents(record_), old);
    EXPECT_NE(run("check").find(ledger + ": not a ledger quizgate can use, so quizgate records "
                                         "no attempt; mend: rm "),
              std::string::npos);
  }
  run("record on");
  EXPECT_EQ(contents(record_), old);
  EXPECT_EQ(contents(ledger), new_ledger());
  piped_run(lab_, &status);
  counted = contents(ledger);
  // On again keeps counting; a new record starts a new ledger.
  run("record on");
  EXPECT_EQ(contents(ledger), counted);
  EXPECT_EQ(run("check").find(kLedgerFile), std::string::npos);
  run("record off");
  ASSERT_EQ(rename(record_.c_str(), (record_ + ".old").c_str()), 0);
  run("record on");
  EXPECT_EQ(contents(ledger), new_ledger());
  // results warns of a student stopped at their share.
  RecordEvent e;
  e.mark = Mark::kCapped;
  e.time = 1798070400;  // 2026-12-24T00:00:00Z
  e.uid = 65534;
  e.user = "nobody";
  std::string marks = record_line(e);
  e.mark = Mark::kNoSpace;
  e.time += 3600;
  marks += record_line(e);
  tmp_.write("marks", marks);
  harness::run("cat " + shell_quote(tmp_.file("marks")) + " >> " + shell_quote(record_));
  std::string warned = run("results");
  EXPECT_NE(warned.find("warning: quizgate stopped recording nobody's attempts at "
                        "2026-12-24 00:00 UTC, at their share of the record"),
            std::string::npos)
      << warned;
  EXPECT_NE(warned.find("warning: short free space kept attempts out 1 time, first at "
                        "2026-12-24 01:00 UTC"),
            std::string::npos)
      << warned;
}

}  // namespace
}  // namespace quizgate
