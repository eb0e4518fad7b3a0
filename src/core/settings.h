// The settings file: lines "name = value", blank lines and "#" comments. Its path is fixed
// when the programs are built; callers pass it in.
//
// instructor_password  a crypt(3) hash of the six-character instructor password
// code_page            the single-byte code page of the bank and the console
// true_false           the bank's words for a true-false question's options, "True/False"
//                      by default (quizgate-admin build reads it; quizgate does not)
// language             the language of the student's screens, as a catalog's name (es,
//                      pt_BR, ru, ...); the program's own English texts when unset
// instructor_at_screen yes (the default) or no: whether the instructor password typed at
//                      quizgate's own screen leads to the password change. Every key typed at
//                      a student's terminal is the student's to record, so a lab may turn
//                      this path off and leave the change to quizgate-admin user-password.
// record_limit         the size past which quizgate adds no line to a lab's attempt record:
//                      bytes, or a whole number of K, M or G (KiB, MiB, GiB); 8M unless set
// question_draw        clock (the default) or kernel: what seeds the draw of a test's
//                      questions. The clock's second makes students who start in the same
//                      second get the same test; kernel seeds each start from getrandom(2).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"

namespace quizgate {

// An attempt is two lines of about 150 and 200 bytes: 8 MiB holds some 24,000 attempts (60
// students taking the test 400 times), a term of a busy lab, and is small beside a quota.
constexpr std::int64_t kDefaultRecordLimit = std::int64_t{8} << 20;
constexpr std::int64_t kMaxRecordLimit = std::int64_t{1} << 30;

// What seeds the generator of each start's draw.
enum class Draw { kClock, kKernel };

struct Settings {
  std::string instructor_password;  // the hash, as written
  std::string code_page;
  bool instructor_at_screen = true;                 // any value but "yes" and "no" turns it off
  std::int64_t record_limit = kDefaultRecordLimit;  // bytes, 1..kMaxRecordLimit
  Draw draw = Draw::kClock;                         // an unknown value keeps the clock
  std::string true_false{};                         // as written: two words around a "/"
  std::string language{};                           // a catalog's name, or empty for English
};

// The size a record_limit value gives in bytes, 1 to kMaxRecordLimit; false for any other
// value.
bool parse_size(std::string_view value, std::int64_t* bytes);

// Reads settings from text. Names the programs do not know and malformed lines are passed
// over; each is reported in findings when findings is not null.
Settings parse_settings(std::string_view text, std::vector<Finding>* findings);

// The settings in the file at path; empty settings when it is missing or unreadable.
Settings load_settings(const std::string& path);

// Whether hash is one the programs accept: a current crypt(3) method, starting with '$'.
bool acceptable_hash(std::string_view hash);

// Whether the typed entry is the instructor's password. False whenever the setting is
// missing or not an acceptable hash. Compares in constant time.
bool is_instructor_password(const Settings& settings, std::string_view entry);

// The name and value a line of the file sets; false for a blank line, a comment or a line
// of any other shape.
bool setting_line(std::string_view line, std::string_view* name, std::string_view* value);

}  // namespace quizgate
