#include "results.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "answer_key.h"
#include "attempt_record.h"
#include "text.h"

namespace quizgate {
namespace {

std::string pad_left(const std::string& s, size_t width) {
  // The size is compared first because width - s.size() is unsigned and would wrap to a huge count
  // for a longer text.
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string pad_right(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// Whether a spreadsheet takes text for a formula.
bool starts_formula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos;
}

// The bytes a spreadsheet's text holds as they are: printable ASCII but the comma and the
// double quote.
constexpr std::array<bool, 256> kSheetPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7f; ++c) plain[static_cast<size_t>(c)] = c != ',' && c != '"';
  return plain;
}();

// Whether a text goes to a spreadsheet as it is: printable ASCII that needs neither quotes
// nor a ', as most are. A report of every attempt writes three a row: a byte costs one look
// in a table.
bool plain_sheet_text(std::string_view text) {
  if (starts_formula(text)) return false;
  for (char c : text)
    if (!kSheetPlain[static_cast<unsigned char>(c)]) return false;
  return true;
}

// A text for a spreadsheet, never the start of a formula, added to out.
void append_sheet_field(std::string_view text, std::string* out) {
  if (plain_sheet_text(text)) return (void)out->append(text);
  std::string s = shown(text);
  out->append(csv_field(starts_formula(s) ? "'" + s : s));
}

bool of_builds(const AttemptFilter& f, const Attempt& a) {
  if (f.builds.empty()) return true;
  for (const std::string& b : f.builds)
    if (same_text(b, a.build)) return true;
  return false;
}

}  // namespace

// The earlier start, the higher score (the earlier of two), the later finish.
bool replaces(const Attempt& a, std::int64_t a_at, int had_score, std::int64_t had_finished,
              std::int64_t had_at, AttemptChoice choice) {
  switch (choice) {
    case AttemptChoice::kFirst:
      return a_at < had_at;
    case AttemptChoice::kHighest:
      return a.score > had_score || (a.score == had_score && a_at < had_at);
    case AttemptChoice::kLast:
      // Goes by the time of finishing, not the place in the record; the place settles only
      // finishes in the same second.
      return a.finished > had_finished || (a.finished == had_finished && a_at > had_at);
    case AttemptChoice::kAll:
      // With kAll no attempt stands for the others, so nothing is ever replaced; callers gather or
      // sum the attempts instead.
      break;
  }
  return false;
}

bool AttemptFilter::takes(const Attempt& a) const {
  if (!of_builds(*this, a)) return false;
  // An attempt without a finish can be placed only by its start.
  if (a.finished < 0) return a.started >= since && a.started < until;
  if (a.finished >= since && a.finished < until) return true;
  return take_late && late(a);
}

bool AttemptFilter::late(const Attempt& a) const {
  // The span is half open: with since 100 and until 200, a start at 150 and a finish at 200 is
  // late, a finish at 199 is not. take_late plays no part here, so an attempt can be both taken
  // and late.
  return a.finished >= until && a.started >= since && a.started < until && of_builds(*this, a);
}

Verdict judge(const AttemptFilter& filter, const Attempt& a) {
  return {filter.takes(a), filter.late(a)};
}

bool parse_attempt_choice(std::string_view word, AttemptChoice* choice) {
  static constexpr std::pair<std::string_view, AttemptChoice> kWords[] = {
      {"first", AttemptChoice::kFirst},
      {"highest", AttemptChoice::kHighest},
      {"last", AttemptChoice::kLast},
      {"all", AttemptChoice::kAll}};
  // The match is exact, case included, and *choice keeps its value when no word fits.
  for (const auto& [w, c] : kWords)
    if (w == word) {
      *choice = c;
      return true;
    }
  return false;
}

std::vector<Attempt> chosen_attempts(const std::vector<Attempt>& attempts,
                                     const AttemptFilter& filter, AttemptChoice choice) {
  // Holds indexes into attempts, so that no attempt is copied until the choice is settled.
  std::vector<size_t> taken;
  std::unordered_map<std::string, size_t> chosen;  // student -> its place in taken
  for (size_t i = 0; i < attempts.size(); ++i) {
    const Attempt& a = attempts[i];
    if (a.score < 0 || !filter.takes(a)) continue;
    if (choice == AttemptChoice::kAll) {
      taken.push_back(i);
      continue;
    }
    // taken.size() is the index the push_back below will fill. For a student already met, emplace
    // changes nothing and it leads to the earlier entry.
    auto [it, fresh] = chosen.emplace(a.user, taken.size());
    if (fresh) {
      taken.push_back(i);
      continue;
    }
    size_t& at = taken[it->second];
    const Attempt& had = attempts[at];
    auto order = [](size_t n) { return static_cast<std::int64_t>(n); };
    // Indexes serve as places here, since attempts is in record order; choose and tally pass line
    // numbers instead.
    if (replaces(a, order(i), had.score, had.finished, order(at), choice)) at = i;
  }
  // Overwriting in place breaks the order. With students A, B, A at 0, 1, 2 and the last one
  // chosen, taken is {2, 1}, and sorting restores {1, 2}.
  std::sort(taken.begin(), taken.end());
  std::vector<Attempt> out;
  out.reserve(taken.size());
  for (size_t i : taken) out.push_back(attempts[i]);
  return out;
}

void choose(const Attempt& a, ChosenAttempts* c) {
  choose(a, c->filter.takes(a), c);
}

void choose(const Attempt& a, bool takes, ChosenAttempts* c) {
  choose(a, takes, kNotCounted, c);
}

void choose(const Attempt& a, bool takes, size_t place, ChosenAttempts* c) {
  if (a.score < 0 || !takes) return;
  if (c->choice == AttemptChoice::kAll) {
    c->every.push_back(a);
    return;
  }
  if (place == kNotCounted) place = c->names.place(a.user);
  if (place >= c->one.size()) c->one.resize(place + 1);
  Attempt& had = c->one[place];
  if (had.score < 0 || replaces(a, a.line, had.score, had.finished, had.line, c->choice)) had = a;
}

std::vector<Attempt> chosen(ChosenAttempts&& c) {
  std::vector<Attempt> out = std::move(c.every);
  for (Attempt& a : c.one)
    if (a.score >= 0) out.push_back(std::move(a));
  std::sort(out.begin(), out.end(),
            [](const Attempt& a, const Attempt& b) { return a.line < b.line; });
  return out;
}

void add_to_builds(const Attempt& a, std::vector<BuildSummary>* builds) {
  // A record holds few builds: a look along them costs less than a map.
  auto it = std::find_if(builds->begin(), builds->end(),
                         [&](const BuildSummary& b) { return same_text(b.build, a.build); });
  if (it == builds->end()) {
    builds->push_back({a.build, 0, a.time(), a.time()});
    it = builds->end() - 1;
  }
  ++it->attempts;
  it->first = std::min(it->first, a.time());
  it->last = std::max(it->last, a.time());
}

std::vector<BuildSummary> builds_of(const std::vector<Attempt>& attempts) {
  std::vector<BuildSummary> out;
  for (const Attempt& a : attempts) add_to_builds(a, &out);
  return out;
}

void tally(const Attempt& a, StudentTally* t) {
  tally(a, judge(t->filter, a), t);
}

size_t tally(const Attempt& a, Verdict v, StudentTally* t) {
  bool takes = v.takes;
  bool late = !takes && v.late;
  if (!late && !takes) return kNotCounted;
  size_t place = t->students.place(a.user);
  StudentTally::Entry& e = t->students.entries[place].second;
  StudentRow& r = e.row;
  if (r.user.empty()) r.user = a.user;
  if (a.started >= 0) ++r.started;
  if (late) {
    ++r.late;
    return place;
  }
  if (a.score < 0) return place;
  ++r.finished;
  e.sum += a.score;
  if (r.finished == 1 || replaces(a, a.line, e.score, e.finished, e.line, t->choice)) {
    e.line = a.line;
    e.finished = a.finished;
    e.score = a.score;
  }
  return place;
}

std::vector<StudentRow> student_rows(const StudentTally& t) {
  std::vector<StudentRow> out;
  out.reserve(t.students.size());
  for (const auto& [user, e] : t.students) {
    out.push_back(e.row);
    // A student with nothing but unfinished or late attempts keeps the grade -1. For kAll, scores
    // 9, 9 and 10 give 28 / 3, about 9.33.
    if (e.row.finished > 0)
      out.back().grade = t.choice == AttemptChoice::kAll
                             ? static_cast<double>(e.sum) / e.row.finished
                             : static_cast<double>(e.score);
  }
  std::sort(out.begin(), out.end(),
            [](const StudentRow& a, const StudentRow& b) { return a.user < b.user; });
  return out;
}

std::vector<StudentRow> student_rows(const std::vector<Attempt>& attempts,
                                     const AttemptFilter& filter, AttemptChoice choice) {
  StudentTally t;
  t.filter = filter;
  t.choice = choice;
  for (const Attempt& a : attempts) tally(a, &t);
  return student_rows(t);
}

const char* verdict_text(double grade) {
  if (grade < 0) return "-";
  return grade >= kSatisfactory ? "satisfactory" : "not satisfactory";
}

std::string verdict(double grade) {
  return verdict_text(grade);
}

std::string grade_text(double grade) {
  if (grade < 0) return "-";
  char buf[32];
  if (grade == std::floor(grade))
    std::snprintf(buf, sizeof buf, "%.0f", grade);
  else
    std::snprintf(buf, sizeof buf, "%.2f", grade);
  return buf;
}

std::string student_table(const std::vector<StudentRow>& rows, AttemptChoice choice) {
  // Indexed by the choice's value, so the words must stay in the order of AttemptChoice; kAll's
  // column holds a mean.
  static constexpr const char* kGrade[] = {"first", "highest", "last", "mean"};
  size_t width = 7;  // "student"
  std::vector<std::string> names;
  names.reserve(rows.size());
  for (const StudentRow& r : rows) {
    names.push_back(shown(r.user));
    width = std::max(width, std::min<size_t>(names.back().size(), 32));
  }
  // The late column appears only when some row has a count for it; the heading and the rows both
  // go by this flag and so stay aligned.
  bool late = std::any_of(rows.begin(), rows.end(), [](const StudentRow& r) { return r.late > 0; });
  std::string out = pad_right("student", width) + "  started  finished" + (late ? "  late" : "") +
                    "  " + pad_left(kGrade[static_cast<int>(choice)], 7) + "  verdict\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const StudentRow& r = rows[i];
    out += pad_right(names[i], width) + "  " + pad_left(std::to_string(r.started), 7) + "  " +
           pad_left(std::to_string(r.finished), 8) +
           (late ? "  " + pad_left(std::to_string(r.late), 4) : "") + "  " +
           pad_left(grade_text(r.grade), 7) + "  " + verdict(r.grade) + "\n";
  }
  return out;
}

namespace {

// The fields of a line of a CSV separated by sep, as spreadsheets write them: a value in
// double quotes may hold the separator and doubled quotes ("a ""b"""); blanks around a
// value are dropped. False where a quote is left open or text follows a closing one.
bool csv_fields(std::string_view line, char sep, std::vector<std::string>* fields) {
  fields->clear();
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string value;
    if (i < line.size() && line[i] == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) return false;
        if (line[i] == '"' && (i + 1 >= line.size() || line[i + 1] != '"')) break;
        if (line[i] == '"') ++i;  // the first of a doubled quote
        value += line[i];
      }
      ++i;
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i < line.size() && line[i] != sep) return false;
    } else {
      size_t end = std::min(line.find(sep, i), line.size());
      std::string_view plain = trim(line.substr(i, end - i));
      if (plain.find('"') != std::string_view::npos) return false;
      value = plain;
      i = end;
    }
    fields->push_back(std::move(value));
    if (i >= line.size()) return true;
    ++i;  // the separator
  }
}

// A spreadsheet writes empty fields after the last value where other lines had more.
void drop_empty_tail(std::vector<std::string>* fields) {
  while (fields->size() > 2 && fields->back().empty()) fields->pop_back();
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

bool parse_user_map(std::string_view text, const std::string& path, UserMap* map,
                    std::vector<std::string>* errors) {
  map->column.clear();
  map->ids.clear();
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);  // "CSV UTF-8" starts so
  int number = 0;
  bool header = false;
  char sep = ',';
  std::vector<std::string> fields;
  auto fault = [&](const std::string& what) {
    errors->push_back(path + ":" + std::to_string(number) + ": " + what);
  };
  for_each_line(text, [&](int at, std::string_view line) {
    number = at;
    line = trim(line);  // with the CR of a CRLF
    if (line.empty() || line[0] == '#') return;
    if (!header) {
      header = true;
      // The header decides the separator: a spreadsheet where the decimal mark is a comma
      // writes ';'.
      sep = line.find(';') < line.find(',') ? ';' : ',';
      bool read = csv_fields(line, sep, &fields);
      drop_empty_tail(&fields);
      std::string id = fields.size() == 2 ? lower(fields[1]) : "";
      if (read && fields.size() == 2 && lower(fields[0]) == "login" &&
          (id == "username" || id == "email" || id == "idnumber"))
        map->column = id;
      else
        fault(
            "the first line names the columns login,username or login,email or "
            "login,idnumber, not '" +
            shown(line) + "'");
      return;
    }
    bool read = csv_fields(line, sep, &fields);
    drop_empty_tail(&fields);
    if (!read || fields.size() != 2 || fields[0].empty() || fields[1].empty()) {
      fault(std::string("not LOGIN") + sep + "VALUE: '" + shown(line) + "'");
      return;
    }
    auto [it, fresh] = map->ids.emplace(fields[0], fields[1]);
    if (!fresh && it->second != fields[1])
      fault("login " + shown(fields[0]) + " is mapped twice: " + shown(it->second) + " and " +
            shown(fields[1]));
  });
  if (!header) errors->push_back(path + ": no line login,username (or email or idnumber)");
  return errors->empty();
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // Inside quotes a quote is written twice: a"b,c becomes "a""b,c".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string gradebook_csv(const std::vector<StudentRow>& rows, GradeScale scale, const UserMap* map,
                          std::vector<std::string>* unmapped) {
  std::string out = (map != nullptr ? map->column : std::string("username")) + ",grade\n";
  for (const StudentRow& r : rows) {
    // Skipped before the map is consulted, so a student without a grade is not reported as
    // unmapped. unmapped is touched only when there is a map.
    if (r.grade < 0) continue;
    std::string id = r.user;
    if (map != nullptr) {
      auto it = map->ids.find(r.user);
      if (it == map->ids.end()) {
        unmapped->push_back(r.user);
        continue;
      }
      id = it->second;
    }
    double grade = scale == GradeScale::kPercent ? r.grade * 100 / kTestLength : r.grade;
    // Rounding comes before grade_text so that a value such as 9.999 prints as 10, not 10.00. As a
    // percentage, a mean of 28 / 3 becomes 62.22.
    out += csv_field(shown(id)) + "," + grade_text(std::round(grade * 100) / 100) + "\n";
  }
  return out;
}

std::string attempts_csv_header() {
  std::string out = "username,build,terminal,started,finished,score,verdict";
  // Three columns for each of 15 positions, with 7 before and 1 after, make 53.
  // append_attempts_csv_row must write its fields in this same order.
  for (int n = 1; n <= kTestLength; ++n) {
    std::string k = std::to_string(n);
    out += ",q" + k + ",answer" + k + ",right" + k;
  }
  return out + ",late\n";
}

namespace {

// The longest text the row's buffer takes as it is.
constexpr size_t kShortText = 64;
// The longest a row is from its start time on: two times (libc writes a year of up to 12
// digits), a score, a verdict, 15 questions of up to 19 digits, each with its answer and
// right answer, and the late column.
constexpr size_t kRowTail =
    2 * (kTimeTextBytes + 1) + (10 + 1) + 16 + kTestLength * (1 + 19 + 4) + 6;

// The two digits of each number below 100, "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The digits of each number below 1,000 from the left, and their count last: "7", "42" and
// "105" as {'7', ?, ?, 1}, {'4', '2', ?, 2} and {'1', '0', '5', 3}.
constexpr std::array<std::array<char, 4>, 1000> kDigitsBelow1000 = [] {
  std::array<std::array<char, 4>, 1000> table{};
  for (int v = 0; v < 1000; ++v) {
    std::array<char, 4>& t = table[static_cast<size_t>(v)];
    int n = v < 10 ? 1 : v < 100 ? 2 : 3;
    for (int i = n - 1, rest = v; i >= 0; --i, rest /= 10)
      t[static_cast<size_t>(i)] = static_cast<char>('0' + rest % 10);
    t[3] = static_cast<char>(n);
  }
  return table;
}();

// A number of 0 or more in decimal at to, which has room for a byte past it; returns the
// end. The numbers of a row are a question's, most below 1,000: those are four bytes of a
// table, written at once, without a branch on their length; the rows of every attempt are
// most of the attempts CSV's time.
char* put_count(std::int64_t v, char* to, char* end) {
  if (v >= 0 && v < 1000) {
    const std::array<char, 4>& digits = kDigitsBelow1000[static_cast<size_t>(v)];
    std::memcpy(to, digits.data(), 4);
    return to + digits[3];
  }
  if (v < 0 || v >= 10000) return std::to_chars(to, end, v).ptr;
  std::memcpy(to, &kDigitPairs[static_cast<size_t>(2 * (v / 100))], 2);
  std::memcpy(to + 2, &kDigitPairs[static_cast<size_t>(2 * (v % 100))], 2);
  return to + 4;
}

// The letter the CSV gives each answer byte: 'A'..'D' for '1'..'4', '?' for any other.
constexpr std::array<char, 256> kAnswerLetters = [] {
  std::array<char, 256> letters{};
  for (int c = 0; c < 256; ++c)
    letters[static_cast<size_t>(c)] = answer_letter(answer_index(static_cast<char>(c)));
  return letters;
}();

char answer_letter_of(char answer) {
  return kAnswerLetters[static_cast<unsigned char>(answer)];
}

}  // namespace

namespace {

// A time as utc_time writes it, at to; returns the end.
char* put_whole_time(std::int64_t seconds, TimeText form, char* to) {
  std::string text = utc_time(seconds, form);
  return std::copy(text.begin(), text.end(), to);
}

// Makes day (since 1970) memo's day; false for a year past 9999, whose date is longer.
bool remember_day(std::int64_t day, DayMemo* memo) {
  std::string text = utc_time(day * 86400, TimeText::kSeconds);
  if (text.size() != 20) return false;
  std::copy(text.begin(), text.begin() + 10, memo->date.begin());
  memo->day = day;
  return true;
}

}  // namespace

char* put_time(std::int64_t seconds, TimeText form, DayMemo* memo, char* to) {
  constexpr std::int64_t kDaySeconds = 86400;
  if (seconds < 0) return put_whole_time(seconds, form, to);  // before 1970: no record's time
  std::int64_t day = seconds / kDaySeconds;
  if (day != memo->day && !remember_day(day, memo)) return put_whole_time(seconds, form, to);
  auto second = static_cast<unsigned>(seconds - day * kDaySeconds);
  auto two = [&](unsigned v, size_t at) { std::memcpy(to + at, &kDigitPairs[2 * v], 2); };
  std::memcpy(to, memo->date.data(), memo->date.size());
  bool minutes = form == TimeText::kMinutes;
  to[10] = minutes ? ' ' : 'T';
  two(second / 3600, 11);
  to[13] = ':';
  two(second / 60 % 60, 14);
  if (minutes) return to + 16;
  to[16] = ':';
  two(second % 60, 17);
  to[19] = 'Z';
  return to + 20;
}

void append_attempts_csv_row(const Attempt& a, bool late, DayMemo* memo, std::string* out) {
  // A report of every attempt spends its time here: the row is written in one buffer and
  // appended at once, but for a long text or one written in quotes, appended apart.
  char row[3 * (kShortText + 1) + kRowTail];
  char* to = row;
  char* const end = row + sizeof row;
  for (const std::string* text : {&a.user, &a.build, &a.terminal}) {
    if (text->size() <= kShortText && plain_sheet_text(*text)) {
      to = std::copy(text->begin(), text->end(), to);
    } else {  // what the buffer holds goes first
      out->append(row, static_cast<size_t>(to - row));
      to = row;
      append_sheet_field(*text, out);
    }
    *to++ = ',';
  }
  auto put = [&](std::string_view text) { to = std::copy(text.begin(), text.end(), to); };
  if (a.started >= 0) to = put_time(a.started, TimeText::kSeconds, memo, to);
  *to++ = ',';
  if (a.finished >= 0) to = put_time(a.finished, TimeText::kSeconds, memo, to);
  *to++ = ',';
  if (a.score >= 0) to = put_count(a.score, to, end);
  *to++ = ',';
  put(a.score >= 0 ? verdict_text(a.score) : "unfinished");
  // Kept in a local: each store of a char could change a.score, which would be read again.
  const bool scored = a.score >= 0;
  for (int n = 1; n <= kTestLength; ++n) {
    *to++ = ',';
    if (a.asked[n] > 0) to = put_count(a.asked[n], to, end);
    if (scored) {
      char answer = answer_letter_of(a.answers[n]), right = answer_letter_of(a.right[n]);
      to[0] = ',';
      to[1] = answer;
      to[2] = ',';
      to[3] = right;
      to += 4;
    } else {
      to[0] = to[1] = ',';
      to += 2;
    }
  }
  put(late ? ",late\n" : ",\n");
  out->append(row, static_cast<size_t>(to - row));
}

void append_time(std::int64_t seconds, TimeText form, DayMemo* memo, std::string* out) {
  char text[kTimeTextBytes];
  out->append(text, static_cast<size_t>(put_time(seconds, form, memo, text) - text));
}

void append_attempts_csv_row(const Attempt& a, bool late, std::string* out) {
  DayMemo memo;
  append_attempts_csv_row(a, late, &memo, out);
}

std::string attempts_csv_row(const Attempt& a, bool late) {
  std::string out;
  append_attempts_csv_row(a, late, &out);
  return out;
}

std::string attempts_csv(const std::vector<Attempt>& attempts, const AttemptFilter& filter) {
  std::string out = attempts_csv_header();
  DayMemo memo;
  for (const Attempt& a : attempts)
    if (filter.takes(a) || filter.late(a)) append_attempts_csv_row(a, filter.late(a), &memo, &out);
  return out;
}

}  // namespace quizgate
