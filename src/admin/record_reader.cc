#include "record_reader.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>

#include "attempt_record.h"
#include "standing_threads.h"
#include "text.h"

namespace quizgate {
namespace {

constexpr int kFields = 10;
// No line quizgate writes comes near this: fifteen question numbers, a login name and a
// terminal, escaped, take a few hundred bytes. A longer one is kept no further.
constexpr size_t kLongestLine = 16 * 1024;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool digits(std::string_view s, size_t at, size_t n, int* v) {
  if (at + n > s.size()) return false;
  int x = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    x = x * 10 + (s[i] - '0');
  }
  *v = x;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A field as record_field wrote it, back to its value; false where it is not one.
bool unescape(std::string_view field, std::string* value) {
  value->clear();
  if (field == "-") return true;
  if (field.find('%') == std::string_view::npos) {
    value->assign(field);
    return true;
  }
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      *value += field[i];
      continue;
    }
    if (i + 2 >= field.size()) return false;
    int hi = hex_value(field[i + 1]), lo = hex_value(field[i + 2]);
    if (hi < 0 || lo < 0) return false;
    *value += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool parse_number(std::string_view s, std::int64_t* n) {
  if (s.empty() || s.size() > 18) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *n = v;
  return true;
}

// One physical line read apart from the others, as any thread may read it: what it holds
// and, for an attempt's line, its fields. The reader's state is none of its business.
struct ReadLine {
  enum Kind : unsigned char { kNothing, kUnreadable, kStopped, kStart, kFinish };
  Kind kind = kNothing;
  bool fragment = false;  // it holds a part of a line that a cut write left
  int score = -1;
  std::int64_t time = 0, uid = 0, pid = 0;
  // Back from the line's escapes; the user's empty where the line names none. Kept apart
  // from the line's bytes, which the thread that takes it need not read again.
  std::string user, terminal, build;
  Questions asked{};
  std::array<char, kTestLength + 1> answers{}, right{};
};

// The questions field: 15 items, each NUMBER or, at a finish, NUMBER:ANSWER:RIGHT.
bool parse_questions(std::string_view field, bool finish, ReadLine* a) {
  const char* p = field.data();
  const char* end = p + field.size();
  for (int n = 1; n <= kTestLength; ++n) {
    std::int64_t v = 0;
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 18) v = v * 10 + (*p++ - '0');
    if (p == digits || v < 1) return false;
    a->asked[n] = v;
    if (finish) {
      if (end - p < 4 || p[0] != ':' || p[2] != ':') return false;
      char answer = p[1], right = p[3];
      if (answer < '1' || answer > '4' || ((right < '1' || right > '4') && right != '?'))
        return false;
      a->answers[n] = answer;
      a->right[n] = right;
      p += 4;
    }
    if (n < kTestLength && (p == end || *p++ != ',')) return false;
  }
  return p == end;
}

// The time of a line as quizgate writes it, YYYY-MM-DDTHH:MM:SSZ from 1970 on; false for any
// other text. Its fields lie at fixed places, which spares parse_utc_time's search.
bool record_time(std::string_view t, std::int64_t* time) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
      t[16] != ':' || t[19] != 'Z' || !digits(t, 0, 4, &y) || !digits(t, 5, 2, &mo) ||
      !digits(t, 8, 2, &d) || !digits(t, 11, 2, &h) || !digits(t, 14, 2, &mi) ||
      !digits(t, 17, 2, &s) || y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 ||
      mi > 59 || s > 60)
    return false;
  *time = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  return true;
}

// The fields of a line from its @ to its end, into *r.
void read_fields(std::string_view line, ReadLine* r) {
  std::string_view fields[kFields];
  // Nine tabs end the first nine fields; the questions, last, hold none.
  int n = 0;
  const char* from = line.data();
  const char* end = from + line.size();
  while (n < kFields - 1) {
    const char* tab =
        static_cast<const char*>(std::memchr(from, '\t', static_cast<size_t>(end - from)));
    if (tab == nullptr) break;
    fields[n++] = std::string_view(from, static_cast<size_t>(tab - from));
    from = tab + 1;
  }
  if (n == kFields - 1) fields[n++] = std::string_view(from, static_cast<size_t>(end - from));
  r->kind = ReadLine::kUnreadable;
  bool finish = n == kFields && fields[1] == "finish";
  bool stop = n == kFields && fields[1] == "stopped";
  std::string_view t = n == kFields ? fields[2] : std::string_view();
  // Only the one form quizgate writes, whole seconds ending in Z.
  bool ok = n == kFields && fields[0] == kRecordMarker &&
            (finish || stop || fields[1] == "start") && record_time(t, &r->time) &&
            parse_number(fields[3], &r->uid) && parse_number(fields[6], &r->pid);
  if (ok && stop) {
    r->kind = ReadLine::kStopped;
    return;
  }
  ok = ok && unescape(fields[4], &r->user) && unescape(fields[5], &r->terminal) &&
       unescape(fields[7], &r->build);
  ok = ok && parse_questions(fields[9], finish, r);
  std::int64_t score = -1;
  if (ok && finish) {
    ok = parse_number(fields[8], &score) && score <= kTestLength;
    int right = 0;
    for (int q = 1; ok && q <= kTestLength; ++q) right += r->answers[q] == r->right[q];
    ok = ok && right == score;  // a line whose score is not its answers' is no attempt's
  } else if (ok) {
    ok = fields[8] == "-";
  }
  if (!ok) return;
  r->kind = finish ? ReadLine::kFinish : ReadLine::kStart;
  r->score = static_cast<int>(score);
}

// A physical line without its line feed, into *r. A line starts at its @; whatever stands
// before the last @ is what a cut write left, as is all of it where cut_before.
void read_physical_line(std::string_view physical, bool cut_before, ReadLine* r) {
  r->kind = ReadLine::kNothing;
  r->fragment = false;
  if (physical.empty() && !cut_before) return;
  const void* at = physical.empty() ? nullptr : memrchr(physical.data(), '@', physical.size());
  if (at == nullptr) {
    r->fragment = true;
    return;
  }
  size_t from = static_cast<size_t>(static_cast<const char*>(at) - physical.data());
  r->fragment = from > 0 || cut_before;
  read_fields(physical.substr(from), r);
}

// The threads read runs of lines of about this many bytes in turn, while the caller's
// thread takes the runs read before: small, so that it seldom waits for one.
constexpr size_t kRunBytes = 64 * 1024;
// What a record is read in at most, a read at a time. The lines read of a piece take about
// twice its bytes, and a long record holds two pieces at once: this bounds what a reading
// holds. The results page of 100,000 attempts peaks at 20 MiB with this, at 30 with 4 MiB.
constexpr size_t kBufferBytes = 1 << 20;
// Below this many bytes of whole lines a piece is read on the caller's thread alone: a
// record that one read takes whole, or a short piece, costs less so than the threads' start
// (or waking). A piece that fills the buffer holds at least this much.
constexpr size_t kManyBytes = kBufferBytes - kLongestLine;

// The lines read of a run: the first count of lines. They stay from piece to piece, so
// that a piece reuses the memory of the last one.
struct LinesRead {
  std::vector<ReadLine> lines;
  size_t count = 0;
};

// The whole lines of bytes (each ended by its line feed), read by the readers besides the
// caller's thread into *read, and given to take on the caller's thread in order. Reading
// the fields is most of the cost of a record of many attempts; taking them (pairing
// finishes with starts) is what must go in order.
template <typename Take>
void read_lines_at_once(std::string_view bytes, StandingThreads* readers,
                        std::vector<LinesRead>* read, const Take& take) {
  std::vector<std::string_view> runs;
  for (size_t from = 0; from < bytes.size();) {
    size_t to =
        from + kRunBytes >= bytes.size() ? bytes.size() : bytes.find('\n', from + kRunBytes) + 1;
    runs.push_back(bytes.substr(from, to - from));
    from = to;
  }
  if (read->size() < runs.size()) read->resize(runs.size());
  std::vector<std::atomic<bool>> done(runs.size());
  std::atomic<size_t> next{0};
  std::function<void(size_t)> work = [&](size_t) {
    for (size_t i; (i = next.fetch_add(1)) < runs.size();) {
      LinesRead& out = (*read)[i];
      out.count = 0;
      for (size_t from = 0; from < runs[i].size(); ++out.count) {
        size_t nl = runs[i].find('\n', from);
        if (out.count == out.lines.size()) out.lines.emplace_back();
        read_physical_line(runs[i].substr(from, nl - from), false, &out.lines[out.count]);
        from = nl + 1;
      }
      done[i].store(true, std::memory_order_release);
      done[i].notify_one();
    }
  };
  StandingThreads::Round round(readers, work);
  for (size_t i = 0; i < runs.size(); ++i) {
    done[i].wait(false, std::memory_order_acquire);
    for (size_t n = 0; n < (*read)[i].count; ++n) take((*read)[i].lines[n]);
  }
}

}  // namespace

bool parse_utc_time(std::string_view text, bool end_of_day, std::int64_t* seconds) {
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!digits(text, 0, 4, &y) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, &mo) ||
      text[7] != '-' || !digits(text, 8, 2, &d) || mo < 1 || mo > 12 || d < 1 || d > 31)
    return false;
  bool date_only = text.size() == 10;
  if (!date_only) {
    if ((text[10] != 'T' && text[10] != ' ') || !digits(text, 11, 2, &h) || text.size() < 16 ||
        text[13] != ':' || !digits(text, 14, 2, &mi) || h > 23 || mi > 59)
      return false;
    if (text.size() != 16 &&
        (text.size() != 19 || text[16] != ':' || !digits(text, 17, 2, &s) || s > 60))
      return false;
  }
  *seconds = days_from_civil(y, mo, d + (date_only && end_of_day ? 1 : 0)) * 86400 + h * 3600 +
             mi * 60 + s;
  return true;
}

struct RecordReader::State {
  struct Open {
    std::int64_t pid = 0;
    Attempt attempt;
  };
  Each each;
  unsigned threads = 0;  // that read lines besides the caller's
  RecordCounts counts;
  std::string carry;        // the physical line the last piece ended inside
  bool carry_cut = false;   // a part of it before an @ was let go: a fragment
  bool carry_long = false;  // all of it so far was let go, no line's start in it
  // Each user id's open attempts, oldest first, and the names of the user ids that lines
  // leave without a name.
  std::unordered_map<std::int64_t, std::vector<Open>> open;
  std::unordered_map<std::int64_t, std::string> names;
  ReadLine scratch;
  std::vector<LinesRead> read;               // what the threads read of the last piece
  std::unique_ptr<StandingThreads> readers;  // from the first piece read at once on

  const std::string& name_of(std::int64_t uid) {
    auto it = names.find(uid);
    if (it != names.end()) return it->second;
    passwd* p = getpwuid(static_cast<uid_t>(uid));
    std::string name = p != nullptr && p->pw_name != nullptr ? p->pw_name : std::to_string(uid);
    return names.emplace(uid, name).first->second;
  }

  void physical_line(std::string_view physical, bool cut_before) {
    read_physical_line(physical, cut_before, &scratch);
    take(&scratch);
  }
  void take(const ReadLine* r);
  void known_texts(const ReadLine& r, Attempt* a);
};

// The next physical line, read: counted, and an attempt's line paired.
void RecordReader::State::take(const ReadLine* r) {
  ++counts.lines;
  counts.fragments += r->fragment;
  switch (r->kind) {
    case ReadLine::kNothing:
      return;
    case ReadLine::kUnreadable:
      ++counts.unreadable;
      return;
    case ReadLine::kStopped:
      if (counts.stopped++ == 0) counts.first_stop = r->time;
      return;
    case ReadLine::kStart:
    case ReadLine::kFinish:
      break;
  }
  std::vector<Open>& mine = open[r->uid];
  if (r->kind == ReadLine::kStart) {
    if (mine.size() >= kOpenPerUser) {
      ++counts.given_up;
      Attempt oldest = std::move(mine.front().attempt);
      mine.erase(mine.begin());
      each(std::move(oldest));
    }
    Open& o = mine.emplace_back();
    o.pid = r->pid;
    known_texts(*r, &o.attempt);
    o.attempt.line = counts.lines;
    o.attempt.started = r->time;
    o.attempt.asked = r->asked;
    return;
  }
  auto it = std::find_if(mine.rbegin(), mine.rend(), [&](const Open& o) {
    return o.pid == r->pid && o.attempt.build == r->build;
  });
  auto finish = [&](Attempt* a) {
    a->finished = r->time;
    a->score = r->score;
    a->asked = r->asked;
    a->answers = r->answers;
    a->right = r->right;
    each(std::move(*a));
  };
  if (it == mine.rend()) {  // its start line is missing
    Attempt a;
    known_texts(*r, &a);
    a.line = counts.lines;
    finish(&a);
    return;
  }
  finish(&it->attempt);  // where it lies, and then let go
  mine.erase(std::next(it).base());
}

// The texts of an attempt's line, the user's name where the line gives none.
void RecordReader::State::known_texts(const ReadLine& r, Attempt* a) {
  a->user = r.user;
  if (a->user.empty()) a->user = name_of(r.uid);
  a->terminal = r.terminal;
  a->build = r.build;
}

RecordReader::RecordReader(Each each) : state_(std::make_unique<State>()) {
  state_->each = std::move(each);
  // The threads that read besides this one: past a few, the pairing on this one is slower
  // than they are together.
  state_->threads = std::clamp(std::thread::hardware_concurrency(), 1u, 5u) - 1;
}

RecordReader::~RecordReader() = default;

const RecordCounts& RecordReader::counts() const {
  return state_->counts;
}

void RecordReader::feed(std::string_view bytes) {
  State& s = *state_;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  // Where the piece holds enough whole lines, they are read many at once.
  const char* last =
      bytes.empty() ? nullptr : static_cast<const char*>(memrchr(p, '\n', bytes.size()));
  while (p < end) {
    bool whole = s.carry.empty() && !s.carry_cut && !s.carry_long;
    if (whole && s.threads > 0 && last != nullptr &&
        static_cast<size_t>(last + 1 - p) >= kManyBytes) {
      if (s.readers == nullptr) s.readers = std::make_unique<StandingThreads>(s.threads);
      read_lines_at_once(std::string_view(p, static_cast<size_t>(last + 1 - p)), s.readers.get(),
                         &s.read, [&s](const ReadLine& r) { s.take(&r); });
      p = last + 1;
      continue;
    }
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (nl == nullptr) break;
    std::string_view piece(p, static_cast<size_t>(nl - p));
    p = nl + 1;
    if (s.carry.empty() && !s.carry_cut && !s.carry_long) {
      s.physical_line(piece, false);
      continue;
    }
    s.carry.append(piece);
    if (s.carry_long && s.carry.find('@') == std::string::npos) {
      ++s.counts.lines;
      ++s.counts.fragments;  // as a line without an @ is
    } else {
      s.physical_line(s.carry, s.carry_cut || s.carry_long);
    }
    s.carry.clear();
    s.carry_cut = s.carry_long = false;
  }
  if (p == end) return;
  s.carry.append(p, static_cast<size_t>(end - p));
  if (s.carry.size() <= kLongestLine) return;
  // Too long for a line: keep from its last @ only, and nothing where that is too long too.
  size_t at = s.carry.rfind('@');
  if (at != std::string::npos && s.carry.size() - at <= kLongestLine) {
    s.carry.erase(0, at);
    s.carry_cut = true;
  } else {
    s.carry.clear();
    s.carry_long = true;
  }
}

void RecordReader::end() {
  State& s = *state_;
  if (!s.carry.empty() || s.carry_cut || s.carry_long) ++s.counts.fragments;
  s.carry.clear();
  s.carry_cut = s.carry_long = false;
  std::vector<Attempt> left;
  for (auto& [uid, mine] : s.open)
    for (State::Open& o : mine) left.push_back(std::move(o.attempt));
  s.open.clear();
  std::sort(left.begin(), left.end(),
            [](const Attempt& a, const Attempt& b) { return a.line < b.line; });
  for (Attempt& a : left) s.each(std::move(a));
}

bool read_record_file(const std::string& path, const RecordReader::Each& each, RecordCounts* counts,
                      std::string* err) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = error_text("cannot open", path);
    return false;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  RecordReader reader(each);
  // Enough whole lines to read at once, but no more than the record holds (and left as it
  // is, not cleared): a short record is read at once as well.
  struct stat st {};
  size_t size = kBufferBytes;
  if (fstat(fd, &st) == 0 && st.st_size >= 0)
    size = std::min(size, static_cast<size_t>(st.st_size) + 1);
  std::unique_ptr<char[]> buffers[2] = {std::unique_ptr<char[]>(new char[size]), nullptr};
  int error = 0;
  auto read_piece = [fd, size, &error](char* into) {
    ssize_t n = 0;
    while ((n = read(fd, into, size)) < 0 && errno == EINTR) {
    }
    error = errno;
    return n;
  };
  std::unique_ptr<StandingThreads> ahead;  // reads the next piece while one is fed
  ssize_t n = read_piece(buffers[0].get());
  for (int at = 0; n > 0;) {
    std::string_view piece(buffers[at].get(), static_cast<size_t>(n));
    // After a piece that fills a long record's buffer, most likely not its last, the next
    // is read ahead on a thread of its own while this one is fed: the copy out of the
    // kernel then costs the feeding thread nothing.
    if (size < kBufferBytes || piece.size() < size) {
      reader.feed(piece);
      n = read_piece(buffers[at].get());
      continue;
    }
    if (buffers[1 - at] == nullptr) {
      buffers[1 - at].reset(new char[size]);
      ahead = std::make_unique<StandingThreads>(1);
    }
    ssize_t next = 0;
    std::function<void(size_t)> read_next = [&, into = buffers[1 - at].get()](size_t) {
      next = read_piece(into);
    };
    {
      StandingThreads::Round round(ahead.get(), read_next);
      reader.feed(piece);
    }
    n = next;
    at = 1 - at;
  }
  if (n < 0) {
    errno = error;
    *err = error_text("cannot read", path);
    close(fd);
    return false;
  }
  close(fd);
  reader.end();
  *counts = reader.counts();
  return true;
}

RecordContents read_record(std::string_view bytes) {
  RecordContents out;
  RecordReader reader([&](Attempt&& a) { out.attempts.push_back(std::move(a)); });
  reader.feed(bytes);
  reader.end();
  std::stable_sort(out.attempts.begin(), out.attempts.end(),
                   [](const Attempt& a, const Attempt& b) { return a.line < b.line; });
  const RecordCounts& c = reader.counts();
  out.fragments = c.fragments;
  out.unreadable = c.unreadable;
  out.stopped = c.stopped;
  return out;
}

}  // namespace quizgate
