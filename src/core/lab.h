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
//   the directory  2751  students may enter it but not list it; the group may read it, as
//                        quizgate opens it to open the lab's files through it
//   test.cfg       0640  quizgate reads it through the group
//   system.scr     0640
//   system.cfg     0660  quizgate reads it, and its password change rewrites it in place
//   lab.cfg        0640  the lab's own settings, where there are any (settings.h)
// The settings file is root's, mode 0640, group the program's.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "attempt_record.h"
#include "settings.h"
#include "textfile.h"

namespace quizgate {

// The group quizgate is setgid to, and the files it opens with it.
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
  // and the bank as one pair (as open_key_and_bank does), never through a symbolic link, and
  // keeps them. The lab's own settings file, where read_lab_settings_at takes it, is
  // overlaid onto settings: in a lab read with the group, anywhere else with the user's own
  // rights once the group is gone. In a lab or not, the process is made undumpable before its last
  // hold on the group goes, so that at no moment can the user trace it or read its descriptors or
  // memory through /proc, whatever fs.suid_dumpable says. False, with err set, when the group could
  // not be given up or the process not made undumpable: the program must end.
  bool settle(Settings* settings, std::string* err);

  bool in_lab() const { return in_lab_; }

  // The password file for the gate: in a lab the one settle opened, anywhere else opened now
  // by name (a missing file reads as empty).
  TextFile& password_file();

  // Makes key() and bank() the test's pair: in a lab the one settle opened, anywhere else
  // opened now with open_key_and_bank. Either may be closed (missing).
  void open_pair();
  TextFile& key() { return key_; }
  TextFile& bank() { return bank_; }

  // The lab's attempt record, opened with the others; closed outside a lab.
  AttemptRecord& record() { return record_; }

  // Replaces the password file's contents with data. In a lab it is rewritten in place, in
  // one write, through the descriptor settle opened: its owner, group and mode stay.
  // Anywhere else it is replaced as replace_file does. Terminating signals are held off
  // meanwhile. False, with err set, when it cannot be written.
  bool write_password_file(std::string_view data, std::string* err);

 private:
  bool raise() const;
  void lower() const;
  bool open_lab_files(int dir_fd, Settings* settings);

  gid_t user_gid_;
  gid_t group_;
  bool has_group_ = false;
  bool lowered_ = true;  // false when the group could not even be lowered
  bool in_lab_ = false;
  TextFile password_, key_, bank_;
  AttemptRecord record_;
  int password_writer_ = -1;  // in a lab: the password file, open for writing
  int writer_errno_ = 0;      // why it could not be opened for writing
};

// Whether the directory open at dir_fd is a lab for the user running this process: its
// group is group, it has the setgid bit, and the user neither owns it nor can write it.
bool is_lab(int dir_fd, gid_t group);

}  // namespace quizgate
