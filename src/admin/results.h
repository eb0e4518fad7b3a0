// A class's results from a lab's attempt record (read by record_reader.h): the table of
// students, the CSV files for Moodle's gradebook and for a spreadsheet (the statistics are
// quiz_statistics.h's). Everything takes the attempts one at a time, as the record is read,
// in time linear in its size.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "attempt_record.h"  // TimeText
#include "record_reader.h"
#include "selection.h"
#include "text.h"  // shown, which every report uses

namespace quizgate {

// Whether two texts are the same, compared eight bytes at a time: the names and builds that
// a report compares for each attempt are short, and a call of memcmp costs more than they.
// A text of eight bytes or more ends with the eight bytes up to its end, which may overlap
// the words before them.
inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto word = [](std::string_view s, size_t at) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + at, 8);
    return w;
  };
  size_t n = a.size();
  if (n < 8) {
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  for (size_t i = 0; i + 8 < n; i += 8)
    if (word(a, i) != word(b, i)) return false;
  return word(a, n - 8) == word(b, n - 8);
}

// A map from a student's login name to a T, for the reports, which look a student up for
// each attempt: the entries in one vector, in the order first met, found through a table
// of open addressing with a hash of the name (no node to allocate, no division).
template <typename T>
struct StudentMap {
  std::vector<std::pair<std::string, T>> entries;
  std::vector<std::uint32_t> slots;  // an entry's index + 1, 0 where free; a power of two long

  // The entry of name, made with T's default where there was none, which *fresh says.
  T& get(std::string_view name, bool* fresh = nullptr) {
    return entries[place(name, fresh)].second;
  }
  // The same entry's index in entries, which later names leave as it is.
  size_t place(std::string_view name, bool* fresh = nullptr) {
    if (2 * (entries.size() + 1) > slots.size()) grow();
    size_t mask = slots.size() - 1;
    for (size_t at = hash(name) & mask;; at = (at + 1) & mask) {
      if (slots[at] == 0) {
        entries.emplace_back(std::string(name), T{});
        slots[at] = static_cast<std::uint32_t>(entries.size());
        if (fresh != nullptr) *fresh = true;
        return entries.size() - 1;
      }
      size_t i = slots[at] - 1;
      if (same_text(entries[i].first, name)) {
        if (fresh != nullptr) *fresh = false;
        return i;
      }
    }
  }
  size_t size() const { return entries.size(); }
  auto begin() { return entries.begin(); }
  auto end() { return entries.end(); }
  auto begin() const { return entries.begin(); }
  auto end() const { return entries.end(); }

 private:
  // The name eight bytes at a time, each word mixed in by a multiplication. A product's
  // high bits depend on all of a word's bits, its low ones on few: the high half is folded
  // onto the low before each multiplication, and at the end, so that every byte reaches
  // the low bits that choose the slot.
  static size_t hash(std::string_view name) {
    constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15ull;
    std::uint64_t h = name.size() * kMix;
    size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, name.data() + i, 8);
      h = (h ^ w ^ h >> 32) * kMix;
    }
    std::uint64_t w = 0;
    for (size_t k = 0; i + k < name.size(); ++k)
      w |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i + k])) << (8 * k);
    h = (h ^ w ^ h >> 32) * kMix;
    return static_cast<size_t>(h ^ h >> 32);
  }
  void grow() {
    slots.assign(std::max<size_t>(64, 2 * slots.size()), 0);
    size_t mask = slots.size() - 1;
    for (size_t i = 0; i < entries.size(); ++i) {
      size_t at = hash(entries[i].first) & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = static_cast<std::uint32_t>(i + 1);
    }
  }
};

// Which attempts a report takes: those of the builds named (all where empty) finished in
// [since, until), and those never finished that started in it. One started in it and
// finished after it is late: a report shows it apart, and takes it only with take_late.
struct AttemptFilter {
  std::vector<std::string> builds;
  std::int64_t since = std::numeric_limits<std::int64_t>::min();
  std::int64_t until = std::numeric_limits<std::int64_t>::max();
  bool take_late = false;
  bool takes(const Attempt& a) const;
  bool late(const Attempt& a) const;  // of the builds, started in the span, finished after it
};

// What a filter says of one attempt, worked out once for every report of a pass.
struct Verdict {
  bool takes = false;
  bool late = false;
};
Verdict judge(const AttemptFilter& filter, const Attempt& a);

// Which of a student's finished attempts count, for the table, the gradebook and the
// statistics alike: the first, the highest (Moodle's default grading method), the last, or
// every one.
enum class AttemptChoice { kFirst, kHighest, kLast, kAll };

// The finished attempts the filter takes, one per student by the choice (the earlier of two
// highest), every one for kAll, in record order.
std::vector<Attempt> chosen_attempts(const std::vector<Attempt>& attempts,
                                     const AttemptFilter& filter, AttemptChoice choice);

// Whether choice takes a, at a_at, over the attempt at had_at of had_score and had_finished.
bool replaces(const Attempt& a, std::int64_t a_at, int had_score, std::int64_t had_finished,
              std::int64_t had_at, AttemptChoice choice);

// "first", "highest", "last", "all" to the choice; false for any other word.
bool parse_attempt_choice(std::string_view word, AttemptChoice* choice);

// The builds of a record, each with its number of attempts and first and last time, in the
// order they are met.
struct BuildSummary {
  std::string build;
  std::int64_t attempts = 0;
  std::int64_t first = 0, last = 0;
};
void add_to_builds(const Attempt& a, std::vector<BuildSummary>* builds);
std::vector<BuildSummary> builds_of(const std::vector<Attempt>& attempts);

// The row of one student: attempts started, finished (those the filter takes) and finished
// late and so not taken, and the grade of the finished by the choice: the score of the one
// chosen, or for kAll their mean (-1 where none was finished).
struct StudentRow {
  std::string user;
  int started = 0, finished = 0, late = 0;
  double grade = -1;
};

// The rows of a report, an attempt at a time in any order (each by its line). Memory grows
// with the students, not with their attempts.
struct StudentTally {
  AttemptFilter filter;
  AttemptChoice choice = AttemptChoice::kHighest;
  struct Entry {
    StudentRow row;
    std::int64_t line = 0, finished = 0;  // of the chosen attempt
    int score = -1;
    std::int64_t sum = 0;  // of the scores, for kAll
  };
  StudentMap<Entry> students;
};
void tally(const Attempt& a, StudentTally* t);
// The same, with what t's filter says of a given. Returns the place of a's student in
// t->students (see StudentMap::place), so that another report of the pass can keep its
// own figures of each student without a look-up of its own; kNotCounted where a counts
// for no student.
constexpr size_t kNotCounted = std::numeric_limits<size_t>::max();
size_t tally(const Attempt& a, Verdict v, StudentTally* t);
// One row a student, by login name.
std::vector<StudentRow> student_rows(const StudentTally& t);
std::vector<StudentRow> student_rows(const std::vector<Attempt>& attempts,
                                     const AttemptFilter& filter, AttemptChoice choice);

// The chosen attempts as chosen_attempts gives them, an attempt at a time in any order.
// Keeps one attempt a student (every finished one for kAll).
struct ChosenAttempts {
  AttemptFilter filter;
  AttemptChoice choice = AttemptChoice::kHighest;
  // Each student's attempt at the student's place (a score below 0 where none yet): the
  // place another tally of the pass gave, or else the one names gives.
  StudentMap<char> names;
  std::vector<Attempt> one;
  std::vector<Attempt> every;
};
void choose(const Attempt& a, ChosenAttempts* c);
// The same, where takes is what c's filter says of a.
void choose(const Attempt& a, bool takes, ChosenAttempts* c);
// The same, a's student kept at place: the place a StudentTally of the same pass returned,
// which spares a look-up of the name. Every call to c must give places this way.
void choose(const Attempt& a, bool takes, size_t place, ChosenAttempts* c);
// In record order.
std::vector<Attempt> chosen(ChosenAttempts&& c);

// "satisfactory", "not satisfactory", or "-" without a grade (below 0).
std::string verdict(double grade);
const char* verdict_text(double grade);  // the same, as a constant

// A grade: a whole number as it is, else with two decimals ("9.33").
std::string grade_text(double grade);

// The table of rows, for a person, within 80 columns (a longer name widens its own row),
// its grade column named for the choice.
std::string student_table(const std::vector<StudentRow>& rows, AttemptChoice choice);

// The login names of a lab mapped to what Moodle knows its users by. A map file is a CSV
// of two columns: a header "login,username", "login,email" or "login,idnumber" (any case),
// then a line LOGIN,VALUE for each student; # starts a comment line, blank lines are passed
// over. It is read as spreadsheets save it: a UTF-8 byte order mark, ';' for the separator
// where the header has it first, values in double quotes (doubled inside), CRLF line ends,
// and empty fields after the two.
struct UserMap {
  std::string column;  // username, email or idnumber: the header of the gradebook's column
  std::unordered_map<std::string, std::string> ids;
};
// The map of text, from the file at path (for the messages, one a fault, "FILE:LINE: what").
bool parse_user_map(std::string_view text, const std::string& path, UserMap* map,
                    std::vector<std::string>* errors);

// How the gradebook's CSV gives the grade: points out of 15, or percent of 15 (a grade
// item's maximum of 100, the one Moodle gives a new item).
enum class GradeScale { kPoints, kPercent };

// The CSV that Moodle's gradebook import ("Import grades from CSV") takes: a header of the
// column Moodle maps its users from (username, or the map's) and "grade", and a line for
// each student with a grade. Without a map a student is known by the login name; with one,
// a login the map lacks is left out (one unknown user stops Moodle's whole import) and
// added to unmapped.
std::string gradebook_csv(const std::vector<StudentRow>& rows, GradeScale scale, const UserMap* map,
                          std::vector<std::string>* unmapped);

// A CSV of attempts, for a spreadsheet: the student, build, terminal, start and finish
// (UTC), score and verdict, for each of the 15 positions the question, the answer and the
// right answer (letters A to D), and whether it was finished late. A text a spreadsheet
// would take for a formula (a start of =, +, - or @) is written after a '.
std::string attempts_csv_header();
std::string attempts_csv_row(const Attempt& a, bool late);
// The same row, added to the end of out.
void append_attempts_csv_row(const Attempt& a, bool late, std::string* out);
// The date of the last time a report wrote, which the times of a day share: its text
// ("2026-12-24") and its day since 1970 (-1: none yet).
struct DayMemo {
  std::int64_t day = -1;
  std::array<char, 10> date{};
};
// A time as append_utc_time writes it, added to out, with memo's date where it falls on
// memo's day.
void append_time(std::int64_t seconds, TimeText form, DayMemo* memo, std::string* out);
// The same, written at to, which has room for kTimeTextBytes; returns its end.
constexpr size_t kTimeTextBytes = 40;
char* put_time(std::int64_t seconds, TimeText form, DayMemo* memo, char* to);
// The same row, with the date of memo where the row's times fall on its day.
void append_attempts_csv_row(const Attempt& a, bool late, DayMemo* memo, std::string* out);
// The header and a row for every attempt the filter takes or finds late, in turn.
std::string attempts_csv(const std::vector<Attempt>& attempts, const AttemptFilter& filter);

// A CSV field: as it is, or in double quotes with its quotes doubled where it holds a
// comma, a quote or a line break.
std::string csv_field(std::string_view text);

}  // namespace quizgate
