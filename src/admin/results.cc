#include "results.h"

#include <pwd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "answer_key.h"
#include "attempt_record.h"

namespace quizgate {
namespace {

constexpr int kFields = 10;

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

// The questions field: 15 items, each NUMBER or, at a finish, NUMBER:ANSWER:RIGHT.
bool parse_questions(std::string_view field, bool finish, Attempt* a) {
  int n = 0;
  size_t at = 0;
  while (at <= field.size()) {
    size_t comma = field.find(',', at);
    std::string_view item =
        field.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (++n > kTestLength) return false;
    std::string_view number = item;
    if (finish) {
      if (item.size() < 5 || item[item.size() - 4] != ':' || item[item.size() - 2] != ':')
        return false;
      char answer = item[item.size() - 3], right = item[item.size() - 1];
      if (answer < '1' || answer > '4' || ((right < '1' || right > '4') && right != '?'))
        return false;
      a->answers[n] = answer;
      a->right[n] = right;
      number = item.substr(0, item.size() - 4);
    }
    if (!parse_number(number, &a->asked[n]) || a->asked[n] < 1) return false;
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return n == kTestLength;
}

// The name of user id uid, for the lines that name none.
std::string name_of(std::int64_t uid, std::unordered_map<std::int64_t, std::string>* names) {
  auto it = names->find(uid);
  if (it != names->end()) return it->second;
  passwd* p = getpwuid(static_cast<uid_t>(uid));
  std::string name = p != nullptr && p->pw_name != nullptr ? p->pw_name : std::to_string(uid);
  return names->emplace(uid, name).first->second;
}

std::string pad_left(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string pad_right(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string score_text(int score) {
  return score < 0 ? "-" : std::to_string(score);
}

// A text for a spreadsheet: never the start of a formula.
std::string sheet_field(std::string_view text) {
  if (!text.empty() && std::strchr("=+-@", text[0]) != nullptr)
    return csv_field("'" + std::string(text));
  return csv_field(text);
}

}  // namespace

bool AttemptFilter::takes(const Attempt& a) const {
  std::int64_t t = a.time();
  if (t < since || t >= until) return false;
  return builds.empty() || std::find(builds.begin(), builds.end(), a.build) != builds.end();
}

namespace {

// One line of the record read back: a start or a finish of an attempt.
struct RecordLine {
  bool finish = false;
  std::int64_t uid = 0, time = 0;
  std::int64_t score = -1;  // a finish's
  Attempt attempt;
};

// The fields of line, split at its tabs; how many there are, kFields + 1 for more than a
// line has.
int split_fields(std::string_view line, std::string_view (&fields)[kFields]) {
  int n = 0;
  for (size_t from = 0; n <= kFields;) {
    size_t tab = line.find('\t', from);
    if (n < kFields)
      fields[n] =
          line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
    ++n;
    if (tab == std::string_view::npos) break;
    from = tab + 1;
  }
  return n;
}

// The time of a line as quizgate writes it, YYYY-MM-DDTHH:MM:SSZ from 1970 on; false for any
// other text.
bool record_time(std::string_view t, std::int64_t* time) {
  return t.size() == 20 && t[10] == 'T' && t[19] == 'Z' && t.substr(0, 4) >= "1970" &&
         parse_utc_time(t, false, time);
}

// The line that fields holds (n of them) as quizgate writes it; false for a line of another
// version, or whose score is not its answers'.
bool parse_line(const std::string_view (&fields)[kFields], int n, RecordLine* r) {
  if (n != kFields || fields[0] != kRecordMarker) return false;
  r->finish = fields[1] == "finish";
  std::int64_t pid = 0;
  Attempt& a = r->attempt;
  bool ok = (r->finish || fields[1] == "start") && record_time(fields[2], &r->time) &&
            parse_number(fields[3], &r->uid) && parse_number(fields[6], &pid) &&
            unescape(fields[4], &a.user) && unescape(fields[5], &a.terminal) &&
            unescape(fields[7], &a.build) && parse_questions(fields[9], r->finish, &a);
  if (!ok) return false;
  if (!r->finish) return fields[8] == "-";
  if (!parse_number(fields[8], &r->score) || r->score > kTestLength) return false;
  int right = 0;
  for (int q = 1; q <= kTestLength; ++q) right += a.answers[q] == a.right[q];
  return right == r->score;  // a line whose score is not its answers' is no attempt's
}

}  // namespace

RecordContents read_record(std::string_view bytes) {
  RecordContents out;
  std::unordered_map<std::string, size_t> open;  // uid, pid and build -> its open attempt
  std::unordered_map<std::int64_t, std::string> names;
  std::string_view fields[kFields];
  std::string key;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (nl == nullptr) {  // a last line without its end: a write cut short
      ++out.fragments;
      break;
    }
    std::string_view physical(p, static_cast<size_t>(nl - p));
    p = nl + 1;
    if (physical.empty()) continue;
    // A line starts at its @; whatever stands before the last @ is what a cut write left.
    size_t at = physical.rfind('@');
    if (at == std::string_view::npos) {
      ++out.fragments;
      continue;
    }
    if (at > 0) ++out.fragments;
    int n = split_fields(physical.substr(at), fields);
    RecordLine r;
    if (!parse_line(fields, n, &r)) {
      ++out.unreadable;
      continue;
    }
    Attempt& a = r.attempt;
    if (a.user.empty()) a.user = name_of(r.uid, &names);
    key.assign(fields[3]).append("\t").append(fields[6]).append("\t").append(fields[7]);
    if (!r.finish) {
      a.started = r.time;
      open[key] = out.attempts.size();
      out.attempts.push_back(std::move(a));
      continue;
    }
    auto it = open.find(key);
    Attempt* target;
    if (it != open.end()) {
      target = &out.attempts[it->second];
      open.erase(it);
    } else {  // its start line is missing
      out.attempts.push_back(a);
      target = &out.attempts.back();
    }
    target->finished = r.time;
    target->score = static_cast<int>(r.score);
    target->asked = a.asked;
    target->answers = a.answers;
    target->right = a.right;
  }
  return out;
}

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

std::vector<BuildSummary> builds_of(const std::vector<Attempt>& attempts) {
  std::vector<BuildSummary> out;
  std::unordered_map<std::string, size_t> index;
  for (const Attempt& a : attempts) {
    auto [it, fresh] = index.emplace(a.build, out.size());
    if (fresh) out.push_back({a.build, 0, a.time(), a.time()});
    BuildSummary& b = out[it->second];
    ++b.attempts;
    b.first = std::min(b.first, a.time());
    b.last = std::max(b.last, a.time());
  }
  return out;
}

std::vector<StudentRow> student_rows(const std::vector<Attempt>& attempts,
                                     const AttemptFilter& filter) {
  std::map<std::string, StudentRow> rows;
  std::map<std::string, std::int64_t> last_finish;
  for (const Attempt& a : attempts) {
    if (!filter.takes(a)) continue;
    StudentRow& r = rows[a.user];
    r.user = a.user;
    if (a.started >= 0) ++r.started;
    if (a.score < 0) continue;
    ++r.finished;
    r.best = std::max(r.best, a.score);
    auto [it, fresh] = last_finish.emplace(a.user, a.finished);
    if (fresh || a.finished >= it->second) {
      it->second = a.finished;
      r.last = a.score;
    }
  }
  std::vector<StudentRow> out;
  out.reserve(rows.size());
  for (auto& [name, row] : rows) out.push_back(std::move(row));
  return out;
}

std::vector<Attempt> chosen_attempts(const std::vector<Attempt>& attempts,
                                     const AttemptFilter& filter, AttemptChoice choice) {
  std::vector<size_t> taken;
  std::unordered_map<std::string, size_t> chosen;  // student -> its place in taken
  for (size_t i = 0; i < attempts.size(); ++i) {
    const Attempt& a = attempts[i];
    if (a.score < 0 || !filter.takes(a)) continue;
    if (choice == AttemptChoice::kAll) {
      taken.push_back(i);
      continue;
    }
    auto [it, fresh] = chosen.emplace(a.user, taken.size());
    if (fresh) {
      taken.push_back(i);
      continue;
    }
    size_t& at = taken[it->second];
    const Attempt& had = attempts[at];
    if ((choice == AttemptChoice::kHighest && a.score > had.score) ||
        (choice == AttemptChoice::kLast && a.finished >= had.finished))
      at = i;
  }
  std::sort(taken.begin(), taken.end());
  std::vector<Attempt> out;
  out.reserve(taken.size());
  for (size_t i : taken) out.push_back(attempts[i]);
  return out;
}

std::string verdict(int best) {
  if (best < 0) return "-";
  return best >= kSatisfactory ? "satisfactory" : "not satisfactory";
}

std::string student_table(const std::vector<StudentRow>& rows) {
  size_t width = 7;  // "student"
  for (const StudentRow& r : rows) width = std::max(width, std::min<size_t>(r.user.size(), 32));
  std::string out = pad_right("student", width) + "  started  finished  best  last  verdict\n";
  for (const StudentRow& r : rows)
    out += pad_right(r.user, width) + "  " + pad_left(std::to_string(r.started), 7) + "  " +
           pad_left(std::to_string(r.finished), 8) + "  " + pad_left(score_text(r.best), 4) + "  " +
           pad_left(score_text(r.last), 4) + "  " + verdict(r.best) + "\n";
  return out;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string gradebook_csv(const std::vector<StudentRow>& rows) {
  std::string out = "username,grade\n";
  for (const StudentRow& r : rows)
    if (r.best >= 0) out += csv_field(r.user) + "," + std::to_string(r.best) + "\n";
  return out;
}

std::string attempts_csv(const std::vector<Attempt>& attempts, const AttemptFilter& filter) {
  std::string out = "username,build,terminal,started,finished,score,verdict";
  for (int n = 1; n <= kTestLength; ++n) {
    std::string k = std::to_string(n);
    out += ",q" + k + ",answer" + k + ",right" + k;
  }
  out += "\n";
  for (const Attempt& a : attempts) {
    if (!filter.takes(a)) continue;
    out += sheet_field(a.user) + "," + sheet_field(a.build) + "," + sheet_field(a.terminal) + "," +
           (a.started >= 0 ? utc_time(a.started) : "") + "," +
           (a.finished >= 0 ? utc_time(a.finished) : "") + "," +
           (a.score >= 0 ? std::to_string(a.score) : "") + "," +
           (a.score >= 0 ? verdict(a.score) : "unfinished");
    for (int n = 1; n <= kTestLength; ++n) {
      out += "," + (a.asked[n] > 0 ? std::to_string(a.asked[n]) : "");
      if (a.score >= 0)
        out += std::string(",") + answer_letter(answer_index(a.answers[n])) + "," +
               answer_letter(answer_index(a.right[n]));
      else
        out += ",,";
    }
    out += "\n";
  }
  return out;
}

}  // namespace quizgate
