// Labs: directories where students take a test through quizgate and cannot reach its files in
// any other way.
//
// quizgate is installed setgid to a group that only the program and the instructors hold
// (quizgate, in the package). A lab is a directory of that group, with the setgid bit, that
// the user running quizgate neither owns nor can write. There quizgate opens the three data
// files with the group when it starts, by name and never through a symbolic link, and then
// gives the group up for good. Anywhere else it gives the group up before it opens any of
// them, so that it reads them with the user's own rights. Either way nothing the user can
// feed the program (the terminal, terminfo, the locale, iconv) meets it while the group can
// still be had back.
//
// A lab belongs to its instructor, who is a member of the group:
//   the directory  2751  students may enter it but not list it; the group may list it, so
//                        that quizgate can take the pair's lock on it
//   test.cfg       0640  quizgate reads it through the group
//   system.scr     0640
//   system.cfg     0660  quizgate reads it, and its password change rewrites it in place
// The settings file is root's, mode 0640, group the program's.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "atomic_write.h"
#include "settings.h"
#include "textfile.h"

namespace quizgate {

constexpr mode_t kLabDirMode = 02751;
constexpr mode_t kSettingsFileMode = 0640;

// The mode of the file name in a lab: 0660 for the password file, 0640 for anything else.
mode_t lab_file_mode(std::string_view name);

// The mode and group a new file name in dir gets: in a directory with the setgid bit (a
// lab), the lab's mode and the directory's group, true; anywhere else false, and the file
// is written as replace_file does.
bool lab_access(const std::string& dir, std::string_view name, FileAccess* access);

// The program's side: the group quizgate is setgid to, and the files it opens with it.
class Lab {
 public:
  // Lowers the effective group to the user's at once, keeping the program's group in the
  // saved set until settle. A program that is not setgid has no group, and then nothing here
  // changes how it runs.
  Lab();
  ~Lab();
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  // The settings in the file at path, read with the program's group.
  Settings load_settings(const std::string& path) const;

  // Decides about the current directory and gives the group up for good. In a lab it first
  // opens the password file (for reading, and for writing where the group may), and the key
  // and the bank as one pair (as open_test_files does), never through a symbolic link, and
  // keeps them; the process then cannot be traced or read by the user either. False, with
  // err set, when the group could not be given up: the program must end.
  bool settle(std::string* err);

  bool in_lab() const { return in_lab_; }

  // The password file for the gate: in a lab the one settle opened, anywhere else opened now
  // by name (a missing file reads as empty).
  TextFile& password_file();

  // Makes key() and bank() the test's pair: in a lab the one settle opened, anywhere else
  // opened now with open_test_files. Either may be closed (missing).
  void open_pair();
  TextFile& key() { return key_; }
  TextFile& bank() { return bank_; }

  // Replaces the password file's contents with data. In a lab it is rewritten in place, in
  // one write, through the descriptor settle opened: its owner, group and mode stay.
  // Anywhere else it is replaced as replace_file does. Terminating signals are held off
  // meanwhile. False, with err set, when it cannot be written.
  bool write_password_file(std::string_view data, std::string* err);

 private:
  bool raise() const;
  void lower() const;
  bool open_lab_files(int dir_fd);

  gid_t user_gid_;
  gid_t group_;
  bool has_group_ = false;
  bool lowered_ = true;  // false when the group could not even be lowered
  bool in_lab_ = false;
  TextFile password_, key_, bank_;
  int password_writer_ = -1;  // in a lab: the password file, open for writing
  int writer_errno_ = 0;      // why it could not be opened for writing
};

// Whether the directory open at dir_fd is a lab for the user running this process: its
// group is group, it has the setgid bit, and the user neither owns it nor can write it.
bool is_lab(int dir_fd, gid_t group);

// The instructor's side (quizgate-admin).

// The group of program when it is an executable with the setgid bit.
bool setgid_group(const std::string& program, gid_t* gid);

// The group quizgate is installed setgid to: that of the quizgate beside the running
// program. False when there is none (a build, or an install without the package's setup),
// and then there are no labs.
bool program_group(gid_t* gid);

// Makes dir a lab of group, creating it (and its parents) when missing: the group and mode
// 2751 for the directory, and the group and lab modes for those of its data files that the
// caller owns. False, with err set, when dir is not a directory of the caller's or the
// caller cannot give it to the group.
bool init_lab(const std::string& dir, gid_t group, std::string* err);

// Something in a lab or in the settings file that lets a student read or change what they
// must not, or keeps quizgate from working, with the command that mends it.
struct LabFinding {
  std::string file;
  std::string message;  // ends in "; mend: COMMAND"
};

// Every finding about the modes, owners and groups of the lab dir (the directory, its data
// files and everything else in it) and of the settings file at settings_path, for the
// program's group.
std::vector<LabFinding> lab_findings(const std::string& dir, const std::string& settings_path,
                                     gid_t group);

// Writes the data file name in dir as replace_file does, with lab_access's mode and group
// where dir is a lab, whatever the umask and the old file's mode.
bool write_lab_file(const std::string& dir, const std::string& name, std::string_view data,
                    std::string* err);

// Writes the settings file at path (and the directories leading to it). With a program
// group it gets mode 0640 and that group, whatever the umask; its owner is the caller (root,
// for an installed one). Without one it is written as replace_file does.
bool write_settings_file(const std::string& path, std::string_view text, std::string* err);

}  // namespace quizgate
