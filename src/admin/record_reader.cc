#include "record_reader.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "attempt_record.h"
#include "text.h"

namespace quizgate {
namespace {

// No line quizgate writes comes near this: fifteen question numbers, a login name and a
// terminal, escaped, take a few hundred bytes. A line whose part from its last @ is longer
// is damaged, and the reader keeps no more of it than this, so that its memory stays
// bounded whatever the record holds.
constexpr size_t kLongestLine = 1 << 20;
// What read_record_file reads at a time: small enough that the bytes a read copies stay in
// the processor's cache until they are parsed, which a buffer of 1 MiB did not (a read of
// 24,000 attempts took 12% longer).
constexpr size_t kBufferBytes = 128 << 10;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A field with an escape, decoded into *buffer, *value pointing there; false where an
// escape is not one.
bool decode_escapes(std::string_view field, std::string* buffer, std::string_view* value) {
  buffer->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      *buffer += field[i];
      continue;
    }
    if (i + 2 >= field.size()) return false;
    int hi = hex_value(field[i + 1]), lo = hex_value(field[i + 2]);
    if (hi < 0 || lo < 0) return false;
    *buffer += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  *value = *buffer;
  return true;
}

// A field as record_field wrote it, back to its value in *value; false where it is not
// one. escaped says whether the field holds a %. A field without an escape is its own
// value, and *value points into it; one with an escape is decoded into *buffer. Most fields
// have none, and take no call.
[[gnu::always_inline]] inline bool unescape(std::string_view field, bool escaped,
                                            std::string* buffer, std::string_view* value) {
  if (escaped) return decode_escapes(field, buffer, value);
  *value = field.size() == 1 && field[0] == '-' ? std::string_view() : field;
  return true;
}

// Whether c is a decimal digit, in one comparison.
bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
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

// What one physical line holds and, for an attempt's line, its fields.
struct ReadLine {
  enum Kind : unsigned char { kNothing, kUnreadable, kStopped, kCapped, kNoSpace, kStart, kFinish };
  Kind kind = kNothing;
  bool fragment = false;  // it holds a part of a line that a cut write left
  int score = -1;
  std::int64_t time = 0, uid = 0, pid = 0;
  // Back from the line's escapes: each in the line itself, or in its buffer where it held
  // an escape. The user's is empty where the line names none. They last while the line's
  // bytes do.
  std::string_view user, terminal, build;
  std::string user_buffer, terminal_buffer, build_buffer;
  Questions asked{};
  std::array<char, kTestLength + 1> answers{}, right{};
  int answered_right = 0;  // of a finish: how many answers are the right ones
};

// Most lines share their day and hour with the line before. The time of the line before
// up to its hour ("2026-12-24T09"), and the seconds of that hour's start.
struct HourMemo {
  std::array<char, 13> text{};
  std::int64_t seconds = -1;  // -1: no line read yet

  // A record's time, as parse_record_time reads it, into *seconds. Where the day and hour
  // are the line before's, the minutes and seconds are checked here as parse_record_time
  // checks them; any other goes to it whole.
  bool read(std::string_view time, std::int64_t* out) {
    if (time.size() != 20) return false;
    int minutes = 0, secs = 0;
    auto two_digits = [&](size_t at, int* v) {
      auto hi = static_cast<unsigned char>(time[at] - '0');
      auto lo = static_cast<unsigned char>(time[at + 1] - '0');
      *v = hi * 10 + lo;
      return hi < 10 && lo < 10;
    };
    if (seconds >= 0 && std::memcmp(time.data(), text.data(), text.size()) == 0) {
      if (time[13] != ':' || !two_digits(14, &minutes) || minutes > 59 || time[16] != ':' ||
          !two_digits(17, &secs) || secs > 60 || time[19] != 'Z')
        return false;
      *out = seconds + minutes * 60 + secs;
      return true;
    }
    if (!parse_record_time(time, out)) return false;
    two_digits(14, &minutes);
    two_digits(17, &secs);
    std::memcpy(text.data(), time.data(), text.size());
    seconds = *out - minutes * 60 - secs;
    return true;
  }
};

// A line's bytes are followed by one that can be read and is no digit: the line feed that
// ended it, or the null that ends the string holding it. The numbers' loops stop there
// without a bound of their own.

// The digits at *p as a number, *p past them: most numbers have one to four digits, and
// those are read without a loop; a longer one goes on in the loop from its fifth digit.
// False where *p holds no digit or more than 18.
inline bool read_digits(const char** at, std::uint64_t* out) {
  const char* p = *at;
  auto d0 = static_cast<unsigned char>(p[0] - '0');
  if (d0 > 9) return false;
  std::uint64_t v = d0;  // unsigned: past 18 digits it wraps, and the number is refused
  auto d1 = static_cast<unsigned char>(p[1] - '0');
  if (d1 > 9) {
    p += 1;
  } else {
    v = v * 10 + d1;
    auto d2 = static_cast<unsigned char>(p[2] - '0');
    if (d2 > 9) {
      p += 2;
    } else {
      v = v * 10 + d2;
      auto d3 = static_cast<unsigned char>(p[3] - '0');
      if (d3 > 9) {
        p += 3;
      } else {
        v = v * 10 + d3;
        p += 4;
        while (is_digit(*p)) v = v * 10 + static_cast<std::uint64_t>(*p++ - '0');
        if (p - *at > 18) return false;
      }
    }
  }
  *at = p;
  *out = v;
  return true;
}

// The questions field: 15 items, each NUMBER (of at most 18 digits) or, at a finish,
// NUMBER:ANSWER:RIGHT. Made for each kind of line. The count of right answers is kept in a
// local until the end: the stores of chars could change it in memory, and it would be read
// back at every item.
template <bool kFinish>
bool parse_questions(std::string_view field, ReadLine* a) {
  const char* p = field.data();
  const char* end = p + field.size();
  int answered_right = 0;
  for (int n = 1; n <= kTestLength; ++n) {
    std::uint64_t v = 0;
    if (!read_digits(&p, &v) || v < 1) return false;
    a->asked[n] = static_cast<std::int64_t>(v);
    if constexpr (kFinish) {
      if (end - p < 4) return false;
      // ":A:R" in one word: both colons, and the answer and the right one in range.
      std::uint32_t w = 0;
      std::memcpy(&w, p, 4);
      if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
      unsigned answer = (w >> 8) & 0xFF, right = w >> 24;
      bool ok = ((w & 0x00FF00FF) == 0x003A003A) & (answer - '1' < 4) &
                ((right - '1' < 4) | (right == '?'));
      if (!ok) return false;
      a->answers[n] = static_cast<char>(answer);
      a->right[n] = static_cast<char>(right);
      answered_right += answer == right;
      p += 4;
    }
    if (n < kTestLength && (p == end || *p++ != ',')) return false;
  }
  a->answered_right = answered_right;
  return p == end;
}

// A cursor along the fields of a line, each but the last ended by a tab.
struct FieldCursor {
  const char* p;
  const char* end;

  // The next field, the cursor past its tab; false where no tab is left. *escaped says
  // whether it holds a %, found on the way to the tab.
  bool text(std::string_view* field, bool* escaped) {
    const void* found = std::memchr(p, '\t', static_cast<size_t>(end - p));
    if (found == nullptr) return false;
    const char* tab = static_cast<const char*>(found);
    *field = std::string_view(p, static_cast<size_t>(tab - p));
    *escaped = field->find('%') != std::string_view::npos;
    p = tab + 1;
    return true;
  }
  // The next field, of length n, the cursor past its tab; false where it is not.
  bool fixed(size_t n, std::string_view* field) {
    if (static_cast<size_t>(end - p) <= n || p[n] != '\t') return false;
    *field = std::string_view(p, n);
    p += n + 1;
    return true;
  }
  // The next field as a number of 1 to 18 digits, the cursor past its tab.
  bool number(std::int64_t* n) {
    const char* from = p;
    std::uint64_t v = 0;  // unsigned: past 18 digits it wraps, and the number is refused
    while (is_digit(*p)) v = v * 10 + static_cast<std::uint64_t>(*p++ - '0');
    if (p == from || p - from > 18 || p >= end || *p != '\t') return false;
    ++p;
    *n = static_cast<std::int64_t>(v);
    return true;
  }
  // Whether the next field is word, the cursor past its tab where it is.
  bool is(std::string_view word) {
    if (static_cast<size_t>(end - p) <= word.size() || p[word.size()] != '\t' ||
        std::string_view(p, word.size()) != word)
      return false;
    p += word.size() + 1;
    return true;
  }
};

// The fields of a line from its @ to its end, into *r: ten, split at the first nine tabs,
// the questions last. The fields are read as the cursor comes to them: the numbers are
// worked out while their tabs are found, and the time is a field of fixed length.
void read_fields(std::string_view line, HourMemo* hour, ReadLine* r) {
  r->kind = ReadLine::kUnreadable;
  FieldCursor c{line.data(), line.data() + line.size()};
  std::string_view time, user, terminal, build, score;
  bool user_escaped = false, terminal_escaped = false, build_escaped = false, score_escaped = false;
  if (!c.is(kRecordMarker)) return;
  bool finish = c.is("finish");
  ReadLine::Kind mark = ReadLine::kNothing;
  if (!finish)
    mark = c.is("stopped")   ? ReadLine::kStopped
           : c.is("capped")  ? ReadLine::kCapped
           : c.is("nospace") ? ReadLine::kNoSpace
                             : ReadLine::kNothing;
  if (!finish && mark == ReadLine::kNothing && !c.is("start")) return;
  if (!c.fixed(20, &time) || !hour->read(time, &r->time) || !c.number(&r->uid) ||
      !c.text(&user, &user_escaped) || !c.text(&terminal, &terminal_escaped) ||
      !c.number(&r->pid) || !c.text(&build, &build_escaped) || !c.text(&score, &score_escaped))
    return;
  if (mark != ReadLine::kNothing) {
    if (unescape(user, user_escaped, &r->user_buffer, &r->user)) r->kind = mark;
    return;
  }
  std::string_view questions(c.p, static_cast<size_t>(c.end - c.p));
  if (!unescape(user, user_escaped, &r->user_buffer, &r->user) ||
      !unescape(terminal, terminal_escaped, &r->terminal_buffer, &r->terminal) ||
      !unescape(build, build_escaped, &r->build_buffer, &r->build) ||
      !(finish ? parse_questions<true>(questions, r) : parse_questions<false>(questions, r)))
    return;
  std::int64_t points = -1;
  if (finish) {
    if (!parse_number(score, &points) || points > kTestLength) return;
    if (r->answered_right != points)
      return;  // a line whose score is not its answers' is no attempt's
  } else if (score != "-") {
    return;
  }
  r->kind = finish ? ReadLine::kFinish : ReadLine::kStart;
  r->score = static_cast<int>(points);
}

// The part of a line from its last @ (empty where it has none) into *r; cut says that
// bytes of the line stand before that part. A part longer than any line quizgate writes
// is damaged.
void read_part(std::string_view part, bool cut, bool overlong, HourMemo* hour, ReadLine* r) {
  r->kind = ReadLine::kNothing;
  r->fragment = cut;
  if (overlong)
    r->kind = ReadLine::kUnreadable;
  else if (!part.empty())
    read_fields(part, hour, r);
}

}  // namespace

struct RecordReader::State {
  struct Open {
    std::int64_t pid = 0;
    Attempt attempt;
  };
  Each each;
  RecordCounts counts;
  // The line that the last piece ended inside: whether one is under way, its part from its
  // last @ so far (empty before its first @), whether bytes of it stand before that part,
  // and whether that part grew past kLongestLine (and so is kept no further).
  bool line_open = false;
  std::string part;
  bool cut = false, overlong = false;
  // Each user id's open attempts, oldest first: the lists in one vector, found through a
  // table of open addressing, which every line of an attempt looks its user id up in.
  struct OpenByUser {
    std::vector<std::pair<std::int64_t, std::vector<Open>>> lists;
    std::vector<std::uint32_t> slots;  // a list's index + 1, 0 where free; a power of two long

    static size_t slot(std::int64_t uid, size_t mask) {
      std::uint64_t h = static_cast<std::uint64_t>(uid) * 0x9e3779b97f4a7c15ull;
      return static_cast<size_t>(h ^ h >> 32) & mask;
    }
    std::vector<Open>& of(std::int64_t uid) {
      if (2 * (lists.size() + 1) > slots.size()) {
        slots.assign(std::max<size_t>(64, 2 * slots.size()), 0);
        for (size_t i = 0; i < lists.size(); ++i) {
          size_t at = slot(lists[i].first, slots.size() - 1);
          while (slots[at] != 0) at = (at + 1) & (slots.size() - 1);
          slots[at] = static_cast<std::uint32_t>(i + 1);
        }
      }
      size_t mask = slots.size() - 1;
      for (size_t at = slot(uid, mask);; at = (at + 1) & mask) {
        if (slots[at] == 0) {
          lists.emplace_back(uid, std::vector<Open>());
          slots[at] = static_cast<std::uint32_t>(lists.size());
          return lists.back().second;
        }
        if (lists[slots[at] - 1].first == uid) return lists[slots[at] - 1].second;
      }
    }
  };
  OpenByUser open;
  // The names of the user ids that lines leave without a name.
  std::unordered_map<std::int64_t, std::string> names;
  ReadLine scratch;
  HourMemo hour;

  const std::string& name_of(std::int64_t uid) {
    auto it = names.find(uid);
    if (it != names.end()) return it->second;
    passwd* p = getpwuid(static_cast<uid_t>(uid));
    std::string name = p != nullptr && p->pw_name != nullptr ? p->pw_name : std::to_string(uid);
    return names.emplace(uid, name).first->second;
  }

  void whole_line(std::string_view line);
  void add_to_line(std::string_view bytes);
  void end_line();
  void take(const ReadLine& r);
  void known_texts(const ReadLine& r, Attempt* a);
};

// A line that came whole in one piece, without its line feed.
void RecordReader::State::whole_line(std::string_view line) {
  const void* at = line.empty() ? nullptr : memrchr(line.data(), '@', line.size());
  size_t from =
      at == nullptr ? line.size() : static_cast<size_t>(static_cast<const char*>(at) - line.data());
  std::string_view tail = line.substr(from);
  read_part(tail, from > 0, tail.size() > kLongestLine, &hour, &scratch);
  take(scratch);
}

// Bytes of the line under way, without its line feed: its part from its last @ is kept,
// up to kLongestLine bytes.
void RecordReader::State::add_to_line(std::string_view bytes) {
  if (bytes.empty()) return;
  const void* at = memrchr(bytes.data(), '@', bytes.size());
  if (at != nullptr) {
    size_t from = static_cast<size_t>(static_cast<const char*>(at) - bytes.data());
    cut = cut || line_open || !part.empty() || overlong || from > 0;
    part.clear();
    overlong = false;
    bytes.remove_prefix(from);
  } else if (part.empty() && !overlong) {
    cut = true;  // no @ yet: every byte so far stands before the line's part
    bytes = {};
  }
  line_open = true;
  if (overlong) return;
  part.append(bytes);
  if (part.size() > kLongestLine) {
    part.clear();
    overlong = true;
  }
}

// The line under way ends: read, and the reader ready for the next.
void RecordReader::State::end_line() {
  read_part(part, cut, overlong, &hour, &scratch);
  take(scratch);
  line_open = cut = overlong = false;
  part.clear();
}

// The next physical line, read: counted, and an attempt's line paired.
void RecordReader::State::take(const ReadLine& r) {
  ++counts.lines;
  counts.fragments += r.fragment;
  switch (r.kind) {
    case ReadLine::kNothing:
      return;
    case ReadLine::kUnreadable:
      ++counts.unreadable;
      return;
    case ReadLine::kStopped:
      if (counts.stopped++ == 0) counts.first_stop = r.time;
      return;
    case ReadLine::kCapped:
      counts.capped.push_back({r.user.empty() ? name_of(r.uid) : std::string(r.user), r.time});
      return;
    case ReadLine::kNoSpace:
      if (counts.no_space++ == 0) counts.first_no_space = r.time;
      counts.last_no_space = r.time;
      return;
    case ReadLine::kStart:
    case ReadLine::kFinish:
      break;
  }
  std::vector<Open>& mine = open.of(r.uid);
  if (r.kind == ReadLine::kStart) {
    if (mine.size() >= kOpenPerUser) {
      ++counts.given_up;
      Attempt oldest = std::move(mine.front().attempt);
      mine.erase(mine.begin());
      each(std::move(oldest));
    }
    Open& o = mine.emplace_back();
    o.pid = r.pid;
    known_texts(r, &o.attempt);
    o.attempt.line = counts.lines;
    o.attempt.started = r.time;
    o.attempt.asked = r.asked;
    return;
  }
  auto it = std::find_if(mine.rbegin(), mine.rend(), [&](const Open& o) {
    return o.pid == r.pid && std::string_view(o.attempt.build) == r.build;
  });
  auto finish = [&](Attempt* a) {
    a->finished = r.time;
    a->score = r.score;
    a->asked = r.asked;
    a->answers = r.answers;
    a->right = r.right;
    each(std::move(*a));
  };
  if (it == mine.rend()) {  // its start line is missing
    Attempt a;
    known_texts(r, &a);
    a.line = counts.lines;
    finish(&a);
    return;
  }
  finish(&it->attempt);  // where it lies, and then let go
  mine.erase(std::next(it).base());
}

// The texts of an attempt's line, the user's name where the line gives none.
void RecordReader::State::known_texts(const ReadLine& r, Attempt* a) {
  // Each made anew and moved in: a's are empty, and an assignment's general path costs more
  // than a short text's copy.
  if (r.user.empty())
    a->user = name_of(r.uid);
  else
    a->user = std::string(r.user);
  a->terminal = std::string(r.terminal);
  a->build = std::string(r.build);
}

RecordReader::RecordReader(Each each) : state_(std::make_unique<State>()) {
  state_->each = std::move(each);
}

RecordReader::~RecordReader() = default;

const RecordCounts& RecordReader::counts() const {
  return state_->counts;
}

void RecordReader::feed(std::string_view bytes) {
  State& s = *state_;
  while (!bytes.empty()) {
    const char* nl = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    if (nl == nullptr) {
      s.add_to_line(bytes);
      return;
    }
    std::string_view line = bytes.substr(0, static_cast<size_t>(nl - bytes.data()));
    bytes.remove_prefix(line.size() + 1);
    if (!s.line_open) {
      s.whole_line(line);
      continue;
    }
    s.add_to_line(line);
    s.end_line();
  }
}

void RecordReader::end() {
  State& s = *state_;
  if (s.line_open) ++s.counts.fragments;
  s.line_open = s.cut = s.overlong = false;
  s.part.clear();
  std::vector<Attempt> left;
  for (auto& [uid, mine] : s.open.lists)
    for (State::Open& o : mine) left.push_back(std::move(o.attempt));
  s.open = {};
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
  // A record shorter than the buffer takes a buffer of its own size: one read, and no
  // memory that it leaves unused.
  struct stat st {};
  size_t size = kBufferBytes;
  if (fstat(fd, &st) == 0 && st.st_size >= 0)
    size = std::min(size, static_cast<size_t>(st.st_size) + 1);
  std::unique_ptr<char[]> buffer(new char[size]);
  RecordReader reader(each);
  ssize_t n = 0;
  for (;;) {
    n = read(fd, buffer.get(), size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader.feed(std::string_view(buffer.get(), static_cast<size_t>(n)));
  }
  if (n < 0) {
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
