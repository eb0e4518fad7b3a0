#include "attempt_record.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "atomic_write.h"

namespace quizgate {
namespace {

// How many descriptors must stay free below the soft limit for the record to keep one of
// them: more than the run opens after the start (terminfo, iconv, the locale).
constexpr int kDescriptorsLeft = 16;

void mix(std::uint64_t* h, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    *h ^= (v >> (8 * i)) & 0xff;
    *h *= 0x100000001b3ULL;  // FNV-1a
  }
}

void mix_status(std::uint64_t* h, const struct stat& st) {
  mix(h, st.st_dev);
  mix(h, st.st_ino);
  mix(h, static_cast<std::uint64_t>(st.st_size));
  mix(h, static_cast<std::uint64_t>(st.st_mtim.tv_sec));
  mix(h, static_cast<std::uint64_t>(st.st_mtim.tv_nsec));
}

// The descriptor fd, moved where the run cannot need its number, or closed (-1) where no
// such place is left.
int out_of_the_way(int fd) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return fd;
  if (limit.rlim_cur == RLIM_INFINITY ||
      static_cast<rlim_t>(fd) + kDescriptorsLeft < limit.rlim_cur)
    return fd;
  // Just above the soft limit, which is raised for the move alone: a descriptor there stays
  // open, and every number the run may take stays free.
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > limit.rlim_cur) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_cur + 1;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      int high = fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(limit.rlim_cur));
      setrlimit(RLIMIT_NOFILE, &limit);
      if (high >= 0) {
        ::close(fd);
        return high;
      }
    }
  }
  ::close(fd);
  return -1;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, counted in eras of
// 400 years from 0000-03-01.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The two digits of s at at, as a number; false where s holds other characters there.
bool two_digits(std::string_view s, size_t at, int* v) {
  auto hi = static_cast<unsigned char>(s[at] - '0'),
       lo = static_cast<unsigned char>(s[at + 1] - '0');
  *v = hi * 10 + lo;
  return hi < 10 && lo < 10;
}

// The word of a mapped ledger, changed by other processes at any time.
std::atomic_ref<std::uint64_t> word(std::uint64_t* ledger, size_t at) {
  return std::atomic_ref<std::uint64_t>(ledger[at]);
}

// The ledger mapped from the file open at fd, or null where it is no ledger quizgate uses.
std::uint64_t* map_ledger(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != std::int64_t{kLedgerBytes})
    return nullptr;
  void* at = mmap(nullptr, kLedgerBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return nullptr;
  auto* ledger = static_cast<std::uint64_t*>(at);
  if (word(ledger, 0).load() != kLedgerMagic) {
    munmap(at, kLedgerBytes);
    return nullptr;
  }
  return ledger;
}

// The word of the ledger that counts the bytes of uid's lines, its slot claimed where it
// has none yet; null where every slot is another user id's. The first slot tried depends
// on the user id alone, and the next ones follow it.
std::uint64_t* bytes_of(std::uint64_t* ledger, std::uint64_t uid) {
  const std::uint64_t key = uid + 1;
  const size_t slots = kLedgerSlots - 1;  // slot 0 holds the magic and the flags
  size_t first = static_cast<size_t>((uid * 0x9e3779b97f4a7c15ULL) >> 40) % slots;
  for (size_t k = 0; k < slots; ++k) {
    size_t slot = 1 + (first + k) % slots;
    std::uint64_t seen = 0;
    if (word(ledger, 2 * slot).compare_exchange_strong(seen, key) || seen == key)
      return &ledger[2 * slot + 1];
  }
  return nullptr;
}

constexpr std::uint64_t kNoSpaceFlag = 1;

}  // namespace

std::string new_ledger() {
  std::string bytes(kLedgerBytes, '\0');
  std::memcpy(bytes.data(), &kLedgerMagic, sizeof kLedgerMagic);
  return bytes;
}

bool is_ledger(std::string_view bytes) {
  std::uint64_t magic = 0;
  if (bytes.size() != kLedgerBytes) return false;
  std::memcpy(&magic, bytes.data(), sizeof magic);
  return magic == kLedgerMagic;
}

std::int64_t record_share(std::int64_t limit) {
  return std::max<std::int64_t>(64 << 10, limit / 32);
}

std::string build_identity(const TextFile& key, const TextFile& bank) {
  struct stat k {
  }, b{};
  if (!key.status(&k) || !bank.status(&b)) return "";
  std::uint64_t h = 0xcbf29ce484222325ULL;
  mix_status(&h, k);
  mix_status(&h, b);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string(hex, kBuildIdentityDigits);
}

std::string record_field(std::string_view value) {
  if (value.empty()) return "-";
  if (value == "-") return "%2D";
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if (b > 0x20 && b < 0x7f && b != '%' && b != '@') {
      out += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    }
  }
  return out;
}

std::string terminal_name(dev_t dev) {
  unsigned maj = major(dev), min = minor(dev);
  // The pseudo-terminal slaves' majors, 256 numbers each, where the kernel has more than one.
  if (maj >= 136 && maj <= 143) return "pts/" + std::to_string((maj - 136) * 256 + min);
  if (maj == 4 && min < 64) return "tty" + std::to_string(min);
  if (maj == 4) return "ttyS" + std::to_string(min - 64);
  return std::to_string(maj) + ":" + std::to_string(min);
}

std::int64_t record_space_margin(std::int64_t file_system_size) {
  return std::min<std::int64_t>(std::int64_t{64} << 20, file_system_size / 20);
}

Room room_for(std::int64_t size, std::int64_t line_size, std::int64_t limit, std::int64_t free,
              std::int64_t file_system_size) {
  // A mark is two bytes longer at most, and needs the free space too.
  if (free - line_size - 2 < record_space_margin(file_system_size)) return Room::kSpace;
  if (size + line_size <= limit) return Room::kLine;
  return size <= limit ? Room::kMark : Room::kNothing;
}

Room share_room(std::uint64_t taken, std::int64_t line_size, std::int64_t share) {
  auto limit = static_cast<std::uint64_t>(share);
  if (taken > limit) return Room::kNothing;
  return taken + static_cast<std::uint64_t>(line_size) <= limit ? Room::kLine : Room::kMark;
}

void append_utc_time(std::int64_t seconds, TimeText form, std::string* out) {
  // The years of four digits are worked out here: a report of many attempts shows two
  // times each, and gmtime and strftime cost more than the rest of a row. Other years are
  // written by libc.
  constexpr std::int64_t kFirst = -30610224000;  // 1000-01-01T00:00:00Z
  constexpr std::int64_t kEnd = 253402300800;    // 10000-01-01T00:00:00Z
  bool minutes = form == TimeText::kMinutes;
  if (seconds < kFirst || seconds >= kEnd) {
    time_t t = static_cast<time_t>(seconds);
    tm parts{};
    char text[64];
    if (gmtime_r(&t, &parts) == nullptr ||
        strftime(text, sizeof text, minutes ? "%Y-%m-%d %H:%M" : "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
      return (void)out->append("-");
    return (void)out->append(text);
  }
  std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  std::int64_t second = seconds - days * 86400;
  // The civil date of a day count: the inverse of days_from_civil.
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = yoe + era * 400 + (month <= 2);
  char text[20];
  auto two = [&](int at, std::int64_t v) {
    text[at] = static_cast<char>('0' + v / 10);
    text[at + 1] = static_cast<char>('0' + v % 10);
  };
  two(0, year / 100);
  two(2, year % 100);
  text[4] = '-';
  two(5, month);
  text[7] = '-';
  two(8, day);
  text[10] = minutes ? ' ' : 'T';
  two(11, second / 3600);
  text[13] = ':';
  two(14, second / 60 % 60);
  text[16] = ':';
  two(17, second % 60);
  text[19] = 'Z';
  out->append(text, minutes ? 16 : sizeof text);
}

std::string utc_time(std::int64_t seconds, TimeText form) {
  std::string out;
  append_utc_time(seconds, form, &out);
  return out;
}

bool parse_utc_time(std::string_view text, bool end_of_day, std::int64_t* seconds) {
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  // The three forms have lengths of their own: a date, to the minute, to the second.
  size_t n = text.size();
  if (n != 10 && n != 16 && n != 19) return false;
  int c = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!two_digits(text, 0, &c) || !two_digits(text, 2, &y) || text[4] != '-' ||
      !two_digits(text, 5, &mo) || text[7] != '-' || !two_digits(text, 8, &d) || mo < 1 ||
      mo > 12 || d < 1 || d > 31)
    return false;
  if (n >= 16 && ((text[10] != 'T' && text[10] != ' ') || !two_digits(text, 11, &h) ||
                  text[13] != ':' || !two_digits(text, 14, &mi) || h > 23 || mi > 59))
    return false;
  if (n == 19 && (text[16] != ':' || !two_digits(text, 17, &s) || s > 60)) return false;
  bool date_only = n == 10;
  *seconds = days_from_civil(c * 100 + y, mo, d + (date_only && end_of_day ? 1 : 0)) * 86400 +
             h * 3600 + mi * 60 + s;
  return true;
}

bool parse_record_time(std::string_view text, std::int64_t* seconds) {
  // The one form utc_time writes to the second: its T, its seconds and its Z, and a year
  // of four digits from 1970 on (digits compare as text as they do as numbers).
  return text.size() == 20 && text[10] == 'T' && text[19] == 'Z' && text.substr(0, 4) >= "1970" &&
         parse_utc_time(text, false, seconds);
}

std::string record_line(const RecordEvent& e) {
  std::string line = kRecordMarker;
  line.reserve(64 + 15 * 12 + e.user.size() * 3 + e.terminal.size() * 3);
  auto field = [&](std::string_view v) { line.append("\t").append(v); };
  static constexpr const char* kMarks[] = {"", "stopped", "capped", "nospace"};
  field(e.mark != Mark::kNone ? kMarks[static_cast<int>(e.mark)] : e.finish ? "finish" : "start");
  field(utc_time(e.time));
  field(std::to_string(e.uid));
  field(record_field(e.user));
  field(record_field(e.terminal));
  field(std::to_string(e.pid));
  field(record_field(e.build));
  field(e.finish ? std::to_string(e.score) : "-");
  line += '\t';
  for (int n = 1; n <= kTestLength; ++n) {
    if (n > 1) line += ',';
    line += std::to_string(e.asked[n]);
    if (e.finish) {
      line += ':';
      line += e.answers[n];
      line += ':';
      line += e.right[n];
    }
  }
  line += '\n';
  return line;
}

bool append_line(int fd, std::string_view line) {
  // The XFSZ of a write that crossed the limit (a writer that got in between may have taken
  // the file past it) is this write's, not the program's: the hold takes it.
  SignalHold hold;

  // The user may have lowered the soft limit to keep the line out: the hard one is the
  // limit that cannot be moved.
  rlimit limit{}, raised{};
  bool have_limit = getrlimit(RLIMIT_FSIZE, &limit) == 0;
  raised = limit;
  if (have_limit && raised.rlim_cur != raised.rlim_max) {
    raised.rlim_cur = raised.rlim_max;
    if (setrlimit(RLIMIT_FSIZE, &raised) != 0) raised = limit;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // A limit the line would cross cuts the write short: then nothing is written at all.
  if (ok && have_limit && raised.rlim_cur != RLIM_INFINITY &&
      (st.st_size < 0 || static_cast<rlim_t>(st.st_size) + line.size() > raised.rlim_cur))
    ok = false;
  if (ok) {
    ssize_t n;
    do {
      n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    ok = n == static_cast<ssize_t>(line.size());
  }
  if (have_limit && raised.rlim_cur != limit.rlim_cur) setrlimit(RLIMIT_FSIZE, &limit);
  return ok;
}

AttemptRecord::~AttemptRecord() {
  if (fd_ >= 0) ::close(fd_);
  if (ledger_ != nullptr) munmap(ledger_, kLedgerBytes);
}

void AttemptRecord::open_at(int dir_fd, const TextFile& key, const TextFile& bank) {
  int fd = ::openat(dir_fd, kRecordFile, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;  // recording is off, or the record cannot be written: nothing is kept
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  build_ = build_identity(key, bank);
  fd_ = out_of_the_way(fd);
  if (fd_ < 0) return;
  // The mapping takes no descriptor: the ledger's is closed at once.
  int ledger = ::openat(dir_fd, kLedgerFile, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (ledger < 0 && errno == ENOENT) return;  // an old lab's record: its limit alone bounds it
  if (ledger >= 0) {
    ledger_ = map_ledger(ledger);
    ::close(ledger);
  }
  // A ledger there that cannot be used (a limit the student set on descriptors or memory, a
  // damaged file) records none of this run's lines, so that no student escapes their share.
  if (ledger_ == nullptr) {
    ::close(fd_);
    fd_ = -1;
  }
}

RecordEvent AttemptRecord::event(bool finish) const {
  RecordEvent e;
  e.finish = finish;
  e.time = static_cast<std::int64_t>(::time(nullptr));
  e.uid = getuid();
  // The real user id's name, never one the environment names.
  if (passwd* p = getpwuid(getuid()); p != nullptr && p->pw_name != nullptr) e.user = p->pw_name;
  // The device itself: a path's name (ttyname) is one the student may choose, by a mount of
  // their own under any name.
  struct stat st {};
  if (isatty(STDIN_FILENO) && fstat(STDIN_FILENO, &st) == 0 && S_ISCHR(st.st_mode))
    e.terminal = terminal_name(st.st_rdev);
  e.pid = getpid();
  e.build = build_;
  return e;
}

void AttemptRecord::add(RecordEvent e) {
  std::string line = record_line(e);
  struct stat st {};
  if (fstat(fd_, &st) != 0) return;
  // Where the file system gives no figures, a full disk still refuses the write.
  struct statvfs vfs {};
  std::int64_t free = INT64_MAX, total = INT64_MAX;
  if (fstatvfs(fd_, &vfs) == 0) {
    free = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
    total = static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
  }
  switch (room_for(st.st_size, static_cast<std::int64_t>(line.size()), limit_, free, total)) {
    case Room::kLine:
      add_line(e, line, st.st_size);
      break;
    case Room::kMark:
      e.mark = Mark::kStopped;
      append_line(fd_, record_line(e));
      break;
    case Room::kNothing:
      break;
    case Room::kSpace:
      if (st.st_size <= limit_) mark_no_space(e, st.st_size);
      break;
  }
}

// A line the whole record has room for, as the student's share allows: the line, their
// one capped mark, or nothing.
void AttemptRecord::add_line(RecordEvent e, const std::string& line, std::int64_t size) {
  auto length = static_cast<std::int64_t>(line.size());
  Room room = Room::kLine;
  if (ledger_ != nullptr) {
    // A line is added again: a space mark to come stands for a new gap.
    if (word(ledger_, 1).load() & kNoSpaceFlag) word(ledger_, 1).fetch_and(~kNoSpaceFlag);
    // Counted before it is written, so that the student's runs at once each see the
    // others' lines. A student whose slot cannot be had is bounded as if at their share.
    std::uint64_t* bytes = bytes_of(ledger_, static_cast<std::uint64_t>(e.uid));
    room = bytes == nullptr ? Room::kNothing
                            : share_room(std::atomic_ref<std::uint64_t>(*bytes).fetch_add(
                                             static_cast<std::uint64_t>(length)),
                                         length, record_share(limit_));
  }
  if (room == Room::kLine) {
    append_line(fd_, line);
    return;
  }
  if (room == Room::kNothing) return;
  e.mark = Mark::kCapped;
  std::string mark = record_line(e);
  // The mark is longer than the line: it too stays within the record's limit.
  if (size + static_cast<std::int64_t>(mark.size()) <= limit_) append_line(fd_, mark);
}

// The first line short free space keeps out, as a nospace mark: once, until a line is
// added again. An old lab's record, with no ledger to hold the once, gets none.
void AttemptRecord::mark_no_space(RecordEvent e, std::int64_t size) {
  if (ledger_ == nullptr) return;
  std::uint64_t flags = word(ledger_, 1).fetch_or(kNoSpaceFlag);
  if (flags & kNoSpaceFlag) return;
  e.mark = Mark::kNoSpace;
  std::string mark = record_line(e);
  // A full disk refuses even the mark: the next line kept out tries again.
  if (size + static_cast<std::int64_t>(mark.size()) > limit_ || !append_line(fd_, mark))
    word(ledger_, 1).fetch_and(~kNoSpaceFlag);
}

void AttemptRecord::started(const Questions& asked, std::int64_t time) {
  if (fd_ < 0) return;
  RecordEvent e = event(false);
  e.time = time;
  e.asked = asked;
  add(e);
}

void AttemptRecord::finished(const Questions& asked, std::span<const int> answers,
                             std::span<const char> right, int score) {
  if (fd_ < 0 || answers.size() <= kTestLength || right.size() <= kTestLength) return;
  RecordEvent e = event(true);
  e.asked = asked;
  e.score = score;
  for (int n = 1; n <= kTestLength; ++n) {
    e.answers[n] = static_cast<char>(answers[n]);
    e.right[n] = right[n];
  }
  add(e);
}

}  // namespace quizgate
