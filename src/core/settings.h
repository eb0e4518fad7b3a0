// The settings file: lines "name = value", blank lines and "#" comments. Its path is fixed
// when the programs are built; callers pass it in.
//
// instructor_password  a crypt(3) hash of the six-character instructor password
// code_page            the single-byte code page of the bank and the console, or UTF-8
//                      (is_utf8_name): a bank without one whose texts hold the escape of
//                      the byte 177 (question_bank.h)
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
//
// A lab may hold a file of its own in the same form (kLabSettingsFile), its instructor's,
// for what describes that lab's test and class: code_page, language, true_false,
// question_draw, and instructor_at_screen only as "no". It overlays the settings file, which
// stays every lab's default. The instructor password and the record's limit guard every lab
// and the disk, and stay the administrator's.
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

// The lab's own settings file, in the lab directory, and the most of it that is read.
constexpr char kLabSettingsFile[] = "lab.cfg";
constexpr std::int64_t kMaxLabSettingsBytes = 4096;

// The names a lab's own file may set.
inline constexpr const char* kLabSettingNames[] = {"code_page", "language", "true_false",
                                                   "question_draw", "instructor_at_screen"};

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

// Whether a code_page value names UTF-8 ("UTF-8" or "UTF8" in any case): no single-byte
// code page, and a bank whose texts hold the escape of the byte 177.
bool is_utf8_name(std::string_view name);

// Reads settings from text. Names the programs do not know and malformed lines are passed
// over; each is reported in findings when findings is not null.
Settings parse_settings(std::string_view text, std::vector<Finding>* findings);

// Whether a lab's own file may set the setting name.
bool lab_may_set(std::string_view name);

// Overlays the lab's own settings in text onto settings: the names a lab may set replace
// the value there, except that instructor_at_screen can only turn the path off. Any other
// name (the administrator's, or unknown) and malformed lines are passed over; each is
// reported in findings when findings is not null.
void overlay_lab_settings(std::string_view text, Settings* settings,
                          std::vector<Finding>* findings);

// Reads the lab's own settings file from the directory open at dir_fd into text, with the
// caller's rights: never through a symbolic link, only a regular file of at most
// kMaxLabSettingsBytes that the directory's owner or root owns and that others may not
// write. False, with text empty, for any other (or a missing) file.
bool read_lab_settings_at(int dir_fd, std::string* text);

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
