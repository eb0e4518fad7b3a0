#include "lab.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "answer_key.h"
#include "atomic_write.h"
#include "key_and_bank.h"
#include "password_file.h"
#include "question_bank.h"
#include "text.h"
#include "textfile.h"

namespace quizgate {

namespace {

constexpr char kCannotDrop[] = "cannot give up the program's group";
constexpr char kCannotHide[] = "cannot keep the process from being traced";

// Overlays the lab's own settings in the directory open at dir_fd (if any) onto settings.
void overlay_from(int dir_fd, Settings* settings) {
  std::string text;
  if (dir_fd >= 0 && read_lab_settings_at(dir_fd, &text))
    overlay_lab_settings(text, settings, nullptr);
}

// The same for the current directory, opened with the caller's rights.
void overlay_from_current_dir(Settings* settings) {
  int dir_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  overlay_from(dir_fd, settings);
  if (dir_fd >= 0) ::close(dir_fd);
}

// False, with err saying what failed and errno's reason: settle's failure.
bool settle_failed(std::string* err, const char* what) {
  *err = what;
  if (errno != 0) *err += std::string(": ") + strerror(errno);
  return false;
}

}  // namespace

Lab::Lab() : user_gid_(getgid()), group_(getegid()) {
  has_group_ = group_ != user_gid_;
  if (has_group_)
    lowered_ = setresgid(static_cast<gid_t>(-1), user_gid_, static_cast<gid_t>(-1)) == 0;
}

Lab::~Lab() {
  if (password_writer_ >= 0) ::close(password_writer_);
}

bool Lab::raise() const {
  // Should it fail, what follows runs with the user's own rights, which is safe.
  return !has_group_ || !lowered_ ||
         setresgid(static_cast<gid_t>(-1), group_, static_cast<gid_t>(-1)) == 0;
}

void Lab::lower() const {
  if (!has_group_ || !lowered_) return;
  // Going back to the user's own group is always allowed; should it ever fail, nothing may
  // go on with the group.
  if (setresgid(static_cast<gid_t>(-1), user_gid_, static_cast<gid_t>(-1)) != 0) abort();
}

Settings Lab::load_settings(const std::string& path) const {
  raise();
  try {
    Settings s = quizgate::load_settings(path);
    lower();
    return s;
  } catch (...) {  // out of memory: nothing may go on with the group
    lower();
    throw;
  }
}

bool is_lab(int dir_fd, gid_t group) {
  struct stat st {};
  if (fstat(dir_fd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_gid != group || !(st.st_mode & S_ISGID) || st.st_uid == getuid()) return false;
  // The user's own rights (the real ids) decide. Only a refusal counts: any other answer
  // leaves the directory as writable.
  if (faccessat(dir_fd, "", W_OK, AT_EMPTY_PATH) == 0) return false;
  return errno == EACCES || errno == EROFS;
}

bool Lab::open_lab_files(int dir_fd, Settings* settings) {
  if (!is_lab(dir_fd, group_)) return false;
  in_lab_ = true;
  overlay_from(dir_fd, settings);
  password_.open_at(dir_fd, kPasswordFile, O_NOFOLLOW);
  password_writer_ =
      ::openat(dir_fd, kPasswordFile, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  writer_errno_ = errno;
  struct stat st {};
  if (password_writer_ >= 0 && (fstat(password_writer_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(password_writer_);
    password_writer_ = -1;
    writer_errno_ = EINVAL;
  }
  open_key_and_bank_at(dir_fd, &key_, &bank_);
  record_.open_at(dir_fd, key_, bank_);
  return true;
}

bool Lab::settle(Settings* settings, std::string* err) {
  if (!has_group_) {
    overlay_from_current_dir(settings);
    return true;
  }
  if (!lowered_) {
    *err = "cannot lower the program's group";
    return false;
  }
  raise();
  // Opened with the group, which may read a lab: its files are opened through it.
  int dir_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (dir_fd >= 0) {
    try {
      open_lab_files(dir_fd, settings);
    } catch (...) {  // out of memory: the program ends, and not with the group
      ::close(dir_fd);
      lower();
      throw;
    }
    ::close(dir_fd);
  }
  // Each change of the effective group resets "dumpable" to fs.suid_dumpable, and the kernel
  // lets the user trace the process once all its groups are the user's. So the saved group,
  // which alone keeps the user out meanwhile, goes last: first the real and effective group,
  // then the process is made undumpable, and only then the saved group, a change that keeps
  // "dumpable" as it is. No moment exists in which the user may trace a process that still
  // holds the lab's files, the settings' hash or the group. Outside a lab too: the
  // instructor's hash is in its memory.
  const gid_t keep = static_cast<gid_t>(-1);
  if (setresgid(user_gid_, user_gid_, keep) != 0) return settle_failed(err, kCannotDrop);
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
    return settle_failed(err, kCannotHide);
  gid_t r = 0, e = 0, s = 0;
  errno = 0;
  if (setresgid(keep, keep, user_gid_) != 0 || getresgid(&r, &e, &s) != 0 || r != user_gid_ ||
      e != user_gid_ || s != user_gid_ || setegid(group_) == 0)
    return settle_failed(err, kCannotDrop);
  errno = 0;
  if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) return settle_failed(err, kCannotHide);
  has_group_ = false;
  // Outside a lab the directory is the user's to fill, and its file is read as theirs.
  if (!in_lab_) overlay_from_current_dir(settings);
  return true;
}

TextFile& Lab::password_file() {
  if (!in_lab_) password_.open(kPasswordFile);
  return password_;
}

void Lab::open_pair() {
  if (!in_lab_) open_key_and_bank(".", &key_, &bank_);
}

bool Lab::write_password_file(std::string_view data, std::string* err) {
  if (!in_lab_) return replace_file(kPasswordFile, data, err);
  std::string name = kPasswordFile;
  if (password_writer_ < 0) {
    errno = writer_errno_;
    *err = error_text("cannot write", name);
    return false;
  }
  // A file that another writer replaced under its name since settle opened it is read by
  // no one any more: a change written there would be lost.
  struct stat held {
  }, named{};
  bool ok = fstat(password_writer_, &held) == 0 && held.st_nlink > 0 &&
            lstat(kPasswordFile, &named) == 0 && named.st_ino == held.st_ino &&
            named.st_dev == held.st_dev;
  if (!ok) *err = "cannot write " + name + ": it was replaced meanwhile";
  ok = ok && rewrite_in_place(password_writer_, data, name, err);
  if (::close(password_writer_) != 0 && ok) {
    *err = error_text("cannot write", name);
    ok = false;
  }
  password_writer_ = -1;
  writer_errno_ = EBADF;
  return ok;
}

}  // namespace quizgate
