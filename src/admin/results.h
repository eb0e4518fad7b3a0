// A class's results from a lab's attempt record (see attempt_record.h for its lines): the
// attempts read back and paired, the table of students, the CSV files for Moodle's
// gradebook and for a spreadsheet (the statistics are quiz_statistics.h's).
// Everything is one pass over the record and linear in its size.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "selection.h"

namespace quizgate {

// One attempt: its start and, where it was finished, its finish.
struct Attempt {
  std::string user;  // the login name; the user id where the record names none
  std::string terminal;
  std::string build;
  std::int64_t started = -1;   // seconds since 1970, UTC; -1 where its start line is missing
  std::int64_t finished = -1;  // -1: never finished
  int score = -1;              // right answers, 0..15; -1: never finished
  Questions asked{};
  std::array<char, kTestLength + 1> answers{};  // '1'..'4' at positions 1..15, finished only
  std::array<char, kTestLength + 1> right{};    // '1'..'4' or '?', finished only
  // When it happened: its start, else its finish.
  std::int64_t time() const { return started >= 0 ? started : finished; }
};

struct RecordContents {
  std::vector<Attempt> attempts;  // in the order they started (or finished, without a start)
  std::int64_t fragments = 0;     // parts of lines that a write cut short left, passed over
  std::int64_t unreadable = 0;    // whole lines that are not of this version, passed over
};

// The attempts of a record's bytes. A finish is paired with the last start before it of the
// same user id, process and build that has no finish yet.
RecordContents read_record(std::string_view bytes);

// Which attempts a report takes: those of the builds named (all where empty) whose time is
// in [since, until).
struct AttemptFilter {
  std::vector<std::string> builds;
  std::int64_t since = std::numeric_limits<std::int64_t>::min();
  std::int64_t until = std::numeric_limits<std::int64_t>::max();
  bool takes(const Attempt& a) const;
};

// Which of a student's finished attempts count, for the table, the gradebook and the
// statistics alike: the first, the highest (Moodle's default grading method), the last, or
// every one.
enum class AttemptChoice { kFirst, kHighest, kLast, kAll };

// The finished attempts the filter takes, one per student by the choice (the earlier of two
// highest), every one for kAll, in record order.
std::vector<Attempt> chosen_attempts(const std::vector<Attempt>& attempts,
                                     const AttemptFilter& filter, AttemptChoice choice);

// The seconds since 1970 of a UTC time written YYYY-MM-DD, YYYY-MM-DDTHH:MM or
// YYYY-MM-DDTHH:MM:SS (a blank may stand for the T, a Z may end it). With end_of_day, a
// date alone stands for the end of that day (the start of the next one). False when text is
// none of these.
bool parse_utc_time(std::string_view text, bool end_of_day, std::int64_t* seconds);

// The builds the attempts are of, each with its number of attempts and first and last time,
// in the order they first appear.
struct BuildSummary {
  std::string build;
  std::int64_t attempts = 0;
  std::int64_t first = 0, last = 0;
};
std::vector<BuildSummary> builds_of(const std::vector<Attempt>& attempts);

// The row of one student: attempts started and finished, the best and the last score (-1
// where none was finished).
struct StudentRow {
  std::string user;
  int started = 0, finished = 0;
  int best = -1, last = -1;
};

// One row a student, by login name, of the attempts the filter takes.
std::vector<StudentRow> student_rows(const std::vector<Attempt>& attempts,
                                     const AttemptFilter& filter);

// "satisfactory", "not satisfactory", or "-" without a finished attempt; of the best score.
std::string verdict(int best);

// The table of rows, for a person, within 80 columns (a longer name widens its own row).
std::string student_table(const std::vector<StudentRow>& rows);

// The CSV that Moodle's gradebook import ("Import grades from CSV") takes: a header
// "username,grade" and a line for each student with a finished attempt: the login name and
// the best score out of 15.
std::string gradebook_csv(const std::vector<StudentRow>& rows);

// A CSV of every attempt the filter takes, for a spreadsheet: the student, build,
// terminal, start and finish (UTC), score and verdict, and for each of the 15 positions the
// question, the answer and the right answer (letters A to D). A text a spreadsheet would
// take for a formula (a start of =, +, - or @) is written after a '.
std::string attempts_csv(const std::vector<Attempt>& attempts, const AttemptFilter& filter);

// A CSV field: as it is, or in double quotes with its quotes doubled where it holds a
// comma, a quote or a line break.
std::string csv_field(std::string_view text);

}  // namespace quizgate
