#include "atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quizgate {
namespace {

std::string error_text(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + strerror(errno);
}

// Follows symbolic links from path to the file they end at, which may not exist yet.
bool resolve_links(const std::string& path, std::string* out, std::string* err) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *out = p;
      return true;
    }
    char target[PATH_MAX];
    ssize_t n = readlink(p.c_str(), target, sizeof target - 1);
    if (n < 0) {
      *err = error_text("cannot read the link", p);
      return false;
    }
    target[n] = '\0';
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

bool write_all_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The prefix of every temporary file made for name; what follows it is random.
std::string temp_prefix(const std::string& name) {
  return "." + name + ".tmp-";
}

void remove_stale_temps(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::string prefix = temp_prefix(name);
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0)
      unlink((dir + "/" + entry).c_str());
  }
  closedir(d);
}

// Rewrites target in place; messages name path, the name the caller gave.
bool rewrite_in_place(const std::string& target, const std::string& path, std::string_view data,
                      std::string* err) {
  int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    *err = error_text("cannot write", path);
    return false;
  }
  // fsync fails with EINVAL on what cannot be synced (a device, a pipe): nothing to flush.
  bool ok = write_all_fd(fd, data) && (fsync(fd) == 0 || errno == EINVAL);
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  errno = saved;
  if (!ok) *err = error_text("cannot write", path);
  return ok;
}

// Holds off the signals that would end the program while a file is replaced.
class SignalHold {
 public:
  SignalHold() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP}) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalHold() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t old_;
};

bool replace(const std::string& path, std::string_view data, const FileAccess* wanted,
             std::string* err) {
  SignalHold hold;
  std::string target;
  if (!resolve_links(path, &target, err)) return false;
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

  remove_stale_temps(dir, name);

  struct stat old {};
  bool exists = stat(target.c_str(), &old) == 0;
  // Renaming over a device or a directory would replace it: write to it as it is.
  if (exists && !S_ISREG(old.st_mode)) return rewrite_in_place(target, path, data, err);
  mode_t mode;
  if (wanted != nullptr) {
    mode = wanted->mode;
  } else if (exists) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temp = dir + "/" + temp_prefix(name) + "XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if ((errno == EACCES || errno == EPERM || errno == EROFS) && exists &&
        access(target.c_str(), W_OK) == 0)
      return rewrite_in_place(target, path, data, err);
    *err = error_text("cannot create a temporary file in", dir);
    return false;
  }
  bool ok = (wanted == nullptr || wanted->group == static_cast<gid_t>(-1) ||
             fchown(fd, static_cast<uid_t>(-1), wanted->group) == 0) &&
            fchmod(fd, mode) == 0 && write_all_fd(fd, data) && fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = saved;
    *err = error_text("cannot write", path);
    return false;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);  // makes the rename itself durable
    ::close(dfd);
  }
  return true;
}

}  // namespace

bool replace_file(const std::string& path, std::string_view data, std::string* err) {
  return replace(path, data, nullptr, err);
}

bool replace_file(const std::string& path, std::string_view data, const FileAccess& access,
                  std::string* err) {
  return replace(path, data, &access, err);
}

}  // namespace quizgate
