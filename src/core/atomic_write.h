// Data files written whole: a new file made beside its target and put in its place, or an
// existing file rewritten in place, so that a reader sees the old contents or the new ones,
// never a mix. Every writer of the programs goes through these two.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace quizgate {

// The mode and group that a new file gets, whatever the umask and the old file's.
struct FileAccess {
  mode_t mode;
  gid_t group;  // (gid_t)-1: the group the file is created with
};

// The mode a file created now gets: 0666 less the umask.
mode_t new_file_mode();

// The access a replacement of target takes where no other is asked for: the old file's
// mode where it is a regular file, else new_file_mode's.
FileAccess replacement_access(const std::string& target);

// Whether a replacement waits for the disk. A data file does: the new file is flushed
// before it takes the old one's place, so that a crash leaves one of the two whole. A report
// that its command makes again from the data need not wait (for a page of megabytes, a wait
// of a millisecond or more); a crash soon after may then leave it empty. A reader sees the
// old file or the new one either way.
enum class Durability { kFlushed, kRemade };

// A file made in a directory to take the place of one of its entries. Made without a name
// where the file system can, so that a writer killed while filling it leaves nothing;
// else under the name ".NAME.tmp-XXXXXX", locked while it is filled so that no clean-up
// takes it. Until put_in_place succeeds, the file is removed when this goes.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes the file in dir, for the entry name, with access's mode and group (the group
  // first: a change of group may clear the setgid bit). First removes the temporaries
  // for name that killed writers left: a named one that no writer holds locked and that
  // nothing wrote to for a minute. False, with errno set, when dir takes no new file or
  // the access cannot be set.
  bool create(const std::string& dir, const std::string& name, const FileAccess& access);
  int fd() const { return fd_; }
  // Writes all of data at offset at; false, with errno set, when it cannot.
  bool write_at(std::string_view data, off_t at);
  // Flushes the contents to disk; false, with errno set, when it cannot.
  bool sync();
  // Gives the file the entry to of its directory (a name without a slash), replacing what
  // is there in one rename, and closes it. False, with errno set, when it cannot; the file
  // is then removed. A file made again (kRemade) is swapped with an old regular file there,
  // which is then removed: ext4 starts writing out a file renamed over another at once,
  // which such a file need not wait for.
  bool put_in_place(const std::string& to, Durability durability = Durability::kFlushed);

 private:
  bool swap_in(const std::string& target);
  int fd_ = -1;
  bool nameless_ = false;
  std::string dir_, name_, temp_;  // temp_: the path of a named file
};

// Makes the renames and links done in dir durable.
void sync_directory(const std::string& dir);

// Rewrites the regular file open for writing at fd with data, in place: its owner, group
// and mode stay, and every descriptor open on it reads the new bytes. Written in one write
// at the start with the terminating signals held off, after a check that the file size
// limit lets it through, then cut to size and flushed: a file of a page or less is the old
// one or the new one whatever stops the program, a larger one is never shorter than the
// shorter of the two. Messages name name. False, with err set, when it cannot.
bool rewrite_in_place(int fd, std::string_view data, const std::string& name, std::string* err);

// Replaces the file at path with data: a NewFile beside it, written whole, flushed and
// renamed over the old one, so a crash, a full disk or a kill leaves the old file or the
// new one, never a mix. Only a regular file is ever written: a device, FIFO, socket or
// directory at path is refused and never opened, and a symbolic link is followed only when
// it belongs to this user or to root (its target is then replaced). The new file keeps
// the old file's mode. Terminating signals are held off meanwhile. Concurrent writers all
// succeed and the last rename wins. When the directory cannot take a new file but the file
// itself is writable, the file is rewritten in place. On failure the old file is kept and
// err says why.
bool replace_file(const std::string& path, std::string_view data, std::string* err);

// replace_file, with the new file's mode and group set before it takes the old one's place.
// A file rewritten in place (the fallback) keeps its own.
bool replace_file(const std::string& path, std::string_view data, const FileAccess& access,
                  std::string* err);

// Rewrites the file at path with data in place, as rewrite_in_place does, where it is a
// regular file this process can open for writing (links followed as replace_file follows
// them): every reader that holds it open then reads the new bytes, and its owner stays.
// Where there is none yet, or it cannot be opened for writing, it is replaced as
// replace_file does. With access, the file gets that mode and group either way, before
// anything is written. For a file of a page or less: larger ones are not written whole.
bool rewrite_file(const std::string& path, std::string_view data, const FileAccess* access,
                  std::string* err);

// The mode of a file that holds what is for its owner alone: the class's results, the test's
// answers.
constexpr mode_t kPrivateFileMode = 0600;

// Replaces the file at path with data as replace_file does, for a file that is for this user
// alone: only where path reaches no file yet, or a regular file of this user's (by
// write_target's rules); another user's file is refused, and so is a directory that takes no
// new file, since the file is never rewritten in place. The new file has mode 0600 and no
// group or other bits whatever the umask, the old file and the file system; *mode gets the
// mode it has, read back from it. On failure nothing is written and err says why.
bool replace_private_file(const std::string& path, std::string_view data, Durability durability,
                          mode_t* mode, std::string* err);

// Takes the next piece of a file's bytes; false where it cannot be written (errno says why).
using PieceWriter = std::function<bool(std::string_view piece)>;
// Makes a file's bytes, giving them to a PieceWriter a piece at a time, so that a large file
// is never held whole; false where a piece could not be written.
using FileMaker = std::function<bool(const PieceWriter& write)>;

// replace_private_file, with the bytes that make gives. Where a piece cannot be written,
// nothing is replaced and err says why.
bool replace_private_file(const std::string& path, const FileMaker& make, Durability durability,
                          mode_t* mode, std::string* err);

// What keep_output_private found of the file open at a descriptor.
struct PrivateOutput {
  bool regular = false;       // a regular file: anything else is left as it is
  bool made_private = false;  // it was empty and others could open it: now mode 0600
  mode_t mode = 0;            // the regular file's mode, read back after any change
};

// Makes sure that what is written to fd (standard output, opened by the shell) is for this
// user alone, before a byte is: a regular file there must be this user's; one that others may
// open (group or other bits) is given mode 0600 where it is still empty, as a file the shell
// just made, and refused where not; and it must be open nowhere else, which a write lease
// shows where the file system grants one. A pipe, a terminal or a device passes as it is.
// False, with err set (naming name), when fd must not take the data.
bool keep_output_private(int fd, const std::string& name, PrivateOutput* found, std::string* err);

// The file a write of path reaches, by the rules of replace_file: path itself, or where the
// links that may be followed lead. False, with err set, when no write may go there.
bool write_target(const std::string& path, std::string* target, std::string* err);

// Holds off, for as long as it lives, every signal that would end or stop the program but a
// fault of its own (SEGV, BUS, FPE, ILL, TRAP, SYS), so that a file being replaced or
// rewritten is left whole; they arrive when it goes, but for the XFSZ of a write that the
// file size limit cut short, which failed and is reported as such.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t old_;
};

}  // namespace quizgate
