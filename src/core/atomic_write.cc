#include "atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "text.h"

namespace quizgate {
namespace {

// A named temporary file that no writer holds locked, and not written to for longer than
// this, was left by a killed write. A live writer locks its file before it has a name (or,
// where the file system cannot make a nameless file, within microseconds of naming it).
constexpr time_t kAbandonedAfter = 60;

// Follows symbolic links from path to the file they end at, which may not exist yet. A
// link is followed only when it belongs to this user or to root, the rule the kernel
// applies to links in sticky directories: a link someone else planted never decides
// what is written. What the path ends at must be a regular file, or nothing yet.
bool resolve_links(const std::string& path, std::string* out, bool* exists, struct stat* st,
                   std::string* err) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (lstat(p.c_str(), st) != 0) {
      if (errno != ENOENT) {
        *err = error_text("cannot write", path);
        return false;
      }
      *out = p;
      *exists = false;
      return true;
    }
    if (!S_ISLNK(st->st_mode)) {
      if (!S_ISREG(st->st_mode)) {
        *err = "cannot write " + path + ": not a regular file";
        return false;
      }
      *out = p;
      *exists = true;
      return true;
    }
    if (st->st_uid != geteuid() && st->st_uid != 0) {
      *err = "cannot write " + path + ": a symbolic link that another user owns; not followed";
      return false;
    }
    char target[PATH_MAX];
    ssize_t n = readlink(p.c_str(), target, sizeof target - 1);
    if (n < 0) {
      *err = error_text("cannot read the link", p);
      return false;
    }
    std::string t(target, static_cast<size_t>(n));
    if (t.empty() || t[0] != '/') {
      size_t slash = p.rfind('/');
      if (slash != std::string::npos) t = p.substr(0, slash + 1) + t;
    }
    p = t;
  }
  errno = ELOOP;
  *err = error_text("cannot follow", path);
  return false;
}

bool write_all_fd(int fd, std::string_view data, off_t offset) {
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd, data.data(), data.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return true;
}

// The prefix of every temporary file made for name; six random characters follow it.
std::string temp_prefix(const std::string& name) {
  return "." + name + ".tmp-";
}

std::string random_suffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::string s;
  for (int i = 0; i < 6; ++i) s.push_back(kChars[device() % (sizeof kChars - 1)]);
  return s;
}

// Removes the temporary files for name that killed writes left: only a regular file that
// no writer holds locked, and old enough that no writer can be about to lock it.
void remove_abandoned_temps(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::string prefix = temp_prefix(name);
  time_t now = time(nullptr);
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) continue;
    std::string path = dir + "/" + entry;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && now - held.st_mtime > kAbandonedAfter &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
        named.st_ino == held.st_ino && named.st_dev == held.st_dev)
      unlink(path.c_str());
    ::close(fd);
  }
  closedir(d);
}

}  // namespace

mode_t new_file_mode() {
  mode_t mask = umask(0);  // the only way to read it
  umask(mask);
  return 0666 & ~mask;
}

FileAccess replacement_access(const std::string& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return FileAccess{st.st_mode & 07777, static_cast<gid_t>(-1)};
  return FileAccess{new_file_mode(), static_cast<gid_t>(-1)};
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
}

bool NewFile::create(const std::string& dir, const std::string& name, const FileAccess& access) {
  dir_ = dir;
  name_ = name;
  remove_abandoned_temps(dir, name);
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  nameless_ = fd_ >= 0;
  if (!nameless_) {
    // The file systems and kernels without nameless files say so in these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return false;
    std::string temp = dir + "/" + temp_prefix(name) + "XXXXXX";
    fd_ = mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    temp_ = temp;
  }
  return flock(fd_, LOCK_EX) == 0 &&
         (access.group == static_cast<gid_t>(-1) ||
          fchown(fd_, static_cast<uid_t>(-1), access.group) == 0) &&
         fchmod(fd_, access.mode) == 0;
}

bool NewFile::write_at(std::string_view data, off_t at) {
  return write_all_fd(fd_, data, at);
}

bool NewFile::sync() {
  return fsync(fd_) == 0;
}

bool NewFile::put_in_place(const std::string& to, Durability durability) {
  bool ok = true;
  if (nameless_) {
    // A name first: a nameless file can be linked to a free name only, and the rename
    // below replaces the old entry in one step.
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    ok = false;
    for (int tries = 0; tries < 100 && !ok; ++tries) {
      std::string temp = dir_ + "/" + temp_prefix(name_) + random_suffix();
      ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (ok) temp_ = temp;
      if (!ok && errno != EEXIST) break;
    }
  }
  // Closing lets the lock go; the name's age keeps the clean-up away until the rename.
  int fd = fd_;
  fd_ = -1;
  ok = ::close(fd) == 0 && ok;
  std::string target = dir_ + "/" + to;
  if (ok && durability == Durability::kRemade && swap_in(target)) return true;
  ok = ok && rename(temp_.c_str(), target.c_str()) == 0;
  if (ok) temp_.clear();
  return ok;
}

// Swaps the file with a regular file at target, in one step, and removes the old one; false
// where there is none, or the file system cannot swap, and nothing changed.
bool NewFile::swap_in(const std::string& target) {
  if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
    return false;
  struct stat old {};
  if (lstat(temp_.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
    // Not a file after all (something took its place since it was looked at): back again.
    renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
    return false;
  }
  unlink(temp_.c_str());
  temp_.clear();
  return true;
}

void sync_directory(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    ::close(dfd);
  }
}

bool rewrite_in_place(int fd, std::string_view data, const std::string& name, std::string* err) {
  SignalHold hold;
  // A file size limit below the data's size would cut the write short and leave a mix.
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < data.size()) {
    *err = "cannot write " + name + ": the file size limit (ulimit -f) is too small";
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *err = error_text("cannot write", name);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = "cannot write " + name + ": not a regular file";
    return false;
  }
  // One write of the whole file at its start: a kill cannot cut a write within one page
  // short. A longer old file is cut afterwards; its new start already reads as the new file.
  bool ok = write_all_fd(fd, data, 0) &&
            (st.st_size <= static_cast<off_t>(data.size()) ||
             ftruncate(fd, static_cast<off_t>(data.size())) == 0) &&
            fsync(fd) == 0;
  if (!ok) *err = error_text("cannot write", name);
  return ok;
}

bool write_target(const std::string& path, std::string* target, std::string* err) {
  bool exists = false;
  struct stat st {};
  return resolve_links(path, target, &exists, &st, err);
}

namespace {

// The regular file at target opened for writing, never through a link, or -1.
int open_for_rewrite(const std::string& target) {
  return ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Rewrites the file open at fd (none for -1) in place with data, where it is still the file
// old describes; with access, it gets that mode and group first. Closes fd. Messages name
// path.
bool rewrite_checked(int fd, const struct stat& old, const std::string& path, std::string_view data,
                     const FileAccess* access, std::string* err) {
  if (fd < 0) {
    *err = error_text("cannot write", path);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && st.st_ino == old.st_ino && st.st_dev == old.st_dev;
  if (!ok) *err = "cannot write " + path + ": it changed while it was written";
  // The group first: a change of group may clear the setgid bit.
  if (ok && access != nullptr &&
      ((access->group != static_cast<gid_t>(-1) && st.st_gid != access->group &&
        fchown(fd, static_cast<uid_t>(-1), access->group) != 0) ||
       ((st.st_mode & 07777) != access->mode && fchmod(fd, access->mode) != 0))) {
    *err = error_text("cannot set the mode of", path);
    ok = false;
  }
  ok = ok && rewrite_in_place(fd, data, path, err);
  if (::close(fd) != 0 && ok) {
    *err = error_text("cannot write", path);
    ok = false;
  }
  return ok;
}

// How replace writes: the new file's mode and group where given, and whether the file is for
// this user alone (replace_private_file), with the mode it got read back into *mode.
struct ReplaceHow {
  const FileAccess* wanted = nullptr;
  bool private_file = false;
  mode_t* mode = nullptr;
  Durability durability = Durability::kFlushed;
  const FileMaker* make = nullptr;  // where given, the bytes, instead of the data
};

// The login name of uid, or "uid N" where it has none.
std::string user_name(uid_t uid) {
  const passwd* pw = getpwuid(uid);
  return pw != nullptr ? pw->pw_name : "uid " + std::to_string(uid);
}

std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why a file for this user alone may not take the place of old, the file at path (where it
// exists); empty where it may. Another user's file stays theirs: a rename over it would take
// their file from them.
std::string private_target_fault(const std::string& path, bool exists, const struct stat& old) {
  if (exists && old.st_uid != geteuid())
    return "cannot write " + path + ": it is " + user_name(old.st_uid) +
           "'s file, and this one is for you alone: name a new file in a directory of yours";
  return "";
}

// replace_file, as how says.
bool replace(const std::string& path, std::string_view data, std::string* err,
             const ReplaceHow& how) {
  SignalHold hold;
  std::string target;
  bool exists = false;
  struct stat old {};
  if (!resolve_links(path, &target, &exists, &old, err)) return false;
  if (how.private_file) {
    *err = private_target_fault(path, exists, old);
    if (!err->empty()) return false;
  }
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

  NewFile file;
  if (!file.create(dir, name, how.wanted != nullptr ? *how.wanted : replacement_access(target))) {
    // A file for this user alone is never rewritten in place: the old file's readers, and
    // whoever may open it, would read the new bytes.
    if (!how.private_file && file.fd() < 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS) && exists &&
        access(target.c_str(), W_OK) == 0)
      return rewrite_checked(open_for_rewrite(target), old, path, data, nullptr, err);
    *err = file.fd() < 0 ? error_text("cannot create a temporary file in", dir)
                         : error_text("cannot write", path);
    if (how.private_file && file.fd() < 0)
      *err +=
          "; a file for you alone is never rewritten in place: name one in a directory of "
          "yours";
    return false;
  }
  struct stat made {};
  if (how.private_file && fstat(file.fd(), &made) != 0) {
    *err = error_text("cannot write", path);
    return false;
  }
  // A file system without modes (vfat, a share) may show others' bits that no chmod clears.
  // An ACL shows its mask as the group bits: with none set, no entry that the directory's
  // default ACL gave the file grants anything.
  if (how.private_file && (made.st_mode & 077) != 0) {
    *err = "cannot write " + path + ": its file system gives a new file mode " +
           octal_mode(made.st_mode) + ", which others may read; name a file on another one";
    return false;
  }
  bool flushed = how.durability == Durability::kFlushed;
  off_t at = 0;
  PieceWriter write = [&](std::string_view piece) {
    bool ok = file.write_at(piece, at);
    at += static_cast<off_t>(piece.size());
    return ok;
  };
  bool written = how.make != nullptr ? (*how.make)(write) : write(data);
  if (!written || (flushed && !file.sync()) || !file.put_in_place(name, how.durability)) {
    *err = error_text("cannot write", path);
    return false;
  }
  if (flushed) sync_directory(dir);  // makes the rename itself durable
  if (how.mode != nullptr) *how.mode = made.st_mode & 07777;
  return true;
}

}  // namespace

bool rewrite_file(const std::string& path, std::string_view data, const FileAccess* access,
                  std::string* err) {
  std::string target;
  bool exists = false;
  struct stat old {};
  if (!resolve_links(path, &target, &exists, &old, err)) return false;
  int fd = exists ? open_for_rewrite(target) : -1;
  if (fd < 0 && exists && errno != EACCES && errno != EPERM && errno != EROFS) {
    *err = error_text("cannot write", path);
    return false;
  }
  if (fd < 0) return replace(path, data, err, ReplaceHow{access, false, nullptr});
  return rewrite_checked(fd, old, path, data, access, err);
}

bool replace_file(const std::string& path, std::string_view data, std::string* err) {
  return replace(path, data, err, ReplaceHow{});
}

bool replace_file(const std::string& path, std::string_view data, const FileAccess& access,
                  std::string* err) {
  return replace(path, data, err, ReplaceHow{&access, false, nullptr});
}

bool replace_private_file(const std::string& path, std::string_view data, Durability durability,
                          mode_t* mode, std::string* err) {
  const FileAccess access{kPrivateFileMode, static_cast<gid_t>(-1)};
  return replace(path, data, err, ReplaceHow{&access, true, mode, durability});
}

bool replace_private_file(const std::string& path, const FileMaker& make, Durability durability,
                          mode_t* mode, std::string* err) {
  const FileAccess access{kPrivateFileMode, static_cast<gid_t>(-1)};
  return replace(path, {}, err, ReplaceHow{&access, true, mode, durability, &make});
}

bool keep_output_private(int fd, const std::string& name, PrivateOutput* found, std::string* err) {
  *found = PrivateOutput{};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;  // closed, a pipe, a terminal
  found->regular = true;
  std::string cannot = "cannot write " + name + ": ";
  if (st.st_uid != geteuid()) {
    *err = cannot + "it is " + user_name(st.st_uid) +
           "'s file, and what goes there is for you alone: write to a new file of yours or a "
           "pipe";
    return false;
  }
  if ((st.st_mode & 077) != 0 && st.st_size > 0) {
    *err = cannot + "others may open it (mode " + octal_mode(st.st_mode) +
           ") and it holds data: remove it or chmod 600 it first, or write to a new file";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    if (fchmod(fd, kPrivateFileMode) != 0 || fstat(fd, &st) != 0) {
      *err = error_text("cannot set the mode of", name);
      return false;
    }
    if ((st.st_mode & 077) != 0) {
      *err = cannot + "its file system keeps it at mode " + octal_mode(st.st_mode) +
             ", which others may read; write to a file on another one";
      return false;
    }
    found->made_private = true;
  }
  // Whoever opened the file before its mode closed reads all that is written to it. A write
  // lease is granted only while no other open of the file exists; it is let go at once.
  if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
  } else if (errno == EAGAIN) {
    *err = cannot +
           "another process holds it open and would read what is written: close it "
           "there, or write to a new file";
    return false;
  }
  found->mode = st.st_mode & 07777;
  return true;
}

SignalHold::SignalHold() {
  // Every signal another process or the terminal can send, USR1 and ALRM as much as TERM;
  // and XFSZ, so that a file size limit fails the write instead of ending the program. A
  // fault the write itself raises cannot wait, and KILL and STOP cannot be held.
  sigset_t set;
  sigfillset(&set);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &old_);
}

SignalHold::~SignalHold() {
  // A write past the file size limit failed with EFBIG and was reported as such; the XFSZ
  // it raised would now end the program after all.
  int saved = errno;
  sigset_t pending, xfsz;
  sigemptyset(&xfsz);
  sigaddset(&xfsz, SIGXFSZ);
  timespec now{};
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1 &&
      sigismember(&old_, SIGXFSZ) == 0)
    sigtimedwait(&xfsz, nullptr, &now);
  sigprocmask(SIG_SETMASK, &old_, nullptr);
  errno = saved;
}

}  // namespace quizgate
