// The instructor's side of a lab: making a directory one, and writing its files with the
// lab's mode and group. What quizgate itself does in a lab, and the modes below, are
// described in lab.h; what check finds in a lab's modes and owners is lab_audit.h's.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "answer_key.h"
#include "atomic_write.h"
#include "password_file.h"
#include "question_bank.h"

namespace quizgate {

constexpr mode_t kLabDirMode = 02751;
constexpr mode_t kSettingsFileMode = 0640;

// The files a lab's test is made of, each with its mode in lab_file_mode.
inline constexpr const char* kLabDataFiles[] = {kPasswordFile, kAnswerKeyFile, kQuestionBankFile};

// The mode of the file name in a lab: 0660 for the password file, 0640 for anything else.
mode_t lab_file_mode(std::string_view name);

// The mode and group a new file name in dir gets: in a directory with the setgid bit (a
// lab), the lab's mode and the directory's group, true; anywhere else false, and the file
// is written as replace_file does.
bool lab_access(const std::string& dir, std::string_view name, FileAccess* access);
// The same as a value: none outside a lab.
std::optional<FileAccess> lab_access(const std::string& dir, std::string_view name);

// The group of program when it is an executable with the setgid bit.
bool setgid_group(const std::string& program, gid_t* gid);

// The group quizgate is installed setgid to: that of the quizgate beside the running
// program. False when there is none (a build, or an install without the package's setup),
// and then there are no labs.
bool program_group(gid_t* gid);

// The directory path is in: "." for a bare name, "/" for one at the root.
std::string dir_of(const std::string& path);

// Creates the directories leading to path, mode 0755 whatever the umask, as mkdir -p does;
// and path itself, mode 0700, when last is true. False, with err set, when one cannot be made.
bool make_dirs(const std::string& path, bool last, std::string* err);

// Makes dir a lab of group, creating it (and its parents) when missing: the group and mode
// 2751 for the directory, and the group and lab modes for those of its data files and its
// own settings file that the caller owns. False, with err set, when dir is not a directory of the
// caller's (any, for root), belongs to someone who is neither root nor a member of group, or the
// caller cannot give it to the group.
bool init_lab(const std::string& dir, gid_t group, std::string* err);

// Whether quizgate adds to the attempt record of dir (on), keeps it from quizgate (off,
// the lines kept), or there is none.
enum class Recording { kNone, kOff, kOn };
Recording recording_of(const std::string& dir);

// Turns the attempt record of the lab dir of group on (creating it empty where missing) or
// off: mode 0620 or 0600 and the group, whatever the umask; its lines are kept. On, it also
// gives the record its ledger (kLedgerFile, mode 0660, the group's): a new one for a new
// record or where there is none it can use, else the one there, which keeps counting. False,
// with err set, where it is not a file of the caller's (a link, another's file) or cannot be
// set.
bool set_recording(const std::string& dir, gid_t group, bool on, std::string* err);

// Whether dir holds a ledger quizgate uses: a regular file, no link, of its form.
bool has_ledger(const std::string& dir);

// Writes the data file name in dir as replace_file does, with lab_access's mode and group
// where dir is a lab, whatever the umask and the old file's mode.
bool write_lab_file(const std::string& dir, const std::string& name, std::string_view data,
                    std::string* err);

}  // namespace quizgate
