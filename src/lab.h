// Labs: directories where students take a test through quizgate and cannot reach its files in
// any other way.
//
// quizgate is installed setgid to a group that only the program holds (quizgate, in the
// package). A lab is a directory of that group with the setgid bit that the user running
// quizgate cannot write. There quizgate opens the three data files with the group, by name
// and never through a symbolic link. Anywhere else it gives the group up for good before it
// opens any of them, so that it reads them with the user's own rights. Apart from opening
// those files and the settings file, the program runs as the user: the terminal, terminfo,
// the locale and iconv never see the group.
//
// A lab belongs to its instructor, who is a member of the group:
//   the directory  2711  students may enter it; only its owner may list it or change it
//   test.cfg       0640  quizgate reads it through the group
//   system.scr     0640
//   system.cfg     0660  quizgate reads it, and its password change rewrites it in place
// The settings file is root's, mode 0640, group the program's.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace quizgate {

class TextFile;

constexpr mode_t kLabDirMode = 02711;
constexpr mode_t kSettingsFileMode = 0640;

// The mode of the data file name in a lab: 0660 for the password file, 0640 for the others.
mode_t lab_file_mode(std::string_view name);

// The program's side: the group quizgate is setgid to, and the lab it runs in.
class Lab {
 public:
  // Lowers the effective group to the user's at once, keeping the program's group in the
  // saved set. A program that is not setgid has no group, and then nothing here changes
  // how it runs.
  Lab();
  ~Lab();
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  // The settings in the file at path, read with the program's group.
  Settings load_settings(const std::string& path) const;

  // Decides about the current directory. A lab is kept open, by its directory, for the
  // data files; anywhere else the group is given up for good. False, with err set, when it
  // could not be given up: the program must end.
  bool settle(std::string* err);

  bool in_lab() const { return dir_ >= 0; }

  // Opens the data file name for reading: in a lab with the program's group, from the lab's
  // directory, refusing a symbolic link; anywhere else by name, as the user. False as
  // TextFile::open is.
  bool open(TextFile* f, const std::string& name, std::string* err = nullptr) const;

  // Replaces the contents of the data file name with data. In a lab the file is rewritten
  // in place, in one write, through the group: its owner, group and mode stay, and it is
  // never a symbolic link. Anywhere else it is replaced as replace_file does. Terminating
  // signals are held off meanwhile. False, with err set, when it cannot be written.
  bool write(const std::string& name, std::string_view data, std::string* err) const;

 private:
  bool raise() const;
  void lower() const;

  gid_t user_gid_;
  gid_t group_;
  bool has_group_ = false;
  bool lowered_ = true;  // false when the group could not even be lowered
  int dir_ = -1;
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
// 2711 for the directory, and the group and lab modes for those of its data files that the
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

// Writes the data file name in dir as replace_file does. In a directory with the setgid bit
// (a lab) the new file gets the directory's group and the lab's mode for it, whatever the
// umask and the old file's mode.
bool write_lab_file(const std::string& dir, const std::string& name, std::string_view data,
                    std::string* err);

// Writes the settings file at path (and the directories leading to it). With a program
// group it gets mode 0640 and that group, whatever the umask; its owner is the caller (root,
// for an installed one). Without one it is written as replace_file does.
bool write_settings_file(const std::string& path, std::string_view text, std::string* err);

}  // namespace quizgate
