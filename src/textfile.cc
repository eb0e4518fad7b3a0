#include "textfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quizgate {
namespace {

// Reads start small where a read jumps to a new place, so that showing one question reads
// little more than the question, and double while a scan goes on, so that a scan makes few
// system calls.
constexpr size_t kFirstBlock = 4 * 1024;
constexpr size_t kLastBlock = 256 * 1024;

constexpr unsigned char kCr = 13;
constexpr unsigned char kCtrlZ = 26;

std::string error_text(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + strerror(errno);
}

}  // namespace

TextFile::~TextFile() {
  close();
}

bool TextFile::open(const std::string& path, std::string* err) {
  close();
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *err = error_text("cannot open", path);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    *err = error_text("cannot read", path);
    return false;
  }
  fd_ = fd;
  return true;
}

void TextFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_.clear();
  buf_start_ = 0;
  next_ = 0;
  at_eof_ = false;
}

bool TextFile::load(std::int64_t k) {
  if (k < 0) return false;
  if (k >= buf_start_ && k < buf_start_ + static_cast<std::int64_t>(buf_.size())) return true;
  if (fd_ < 0) return false;
  // A scan that goes on, forwards or (over a run of 13s) backwards, reads ever larger
  // blocks in its direction.
  bool forward = !buf_.empty() && k == buf_start_ + static_cast<std::int64_t>(buf_.size());
  bool backward = !buf_.empty() && k == buf_start_ - 1;
  block_ = forward || backward ? std::min(block_ * 2, kLastBlock) : kFirstBlock;
  buf_.resize(block_);
  std::int64_t start =
      backward ? std::max<std::int64_t>(0, k + 1 - static_cast<std::int64_t>(block_)) : k;
  size_t got = 0;
  while (got < buf_.size()) {
    ssize_t n = ::pread(fd_, buf_.data() + got, buf_.size() - got,
                        static_cast<off_t>(start + static_cast<std::int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or an error: either way nothing more can be read
    got += static_cast<size_t>(n);
  }
  buf_.resize(got);
  buf_start_ = start;
  return k < start + static_cast<std::int64_t>(got);
}

std::int64_t TextFile::size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
  return st.st_size;
}

int TextFile::byte_at(std::int64_t k) {
  if (!load(k)) return kEof;
  return static_cast<unsigned char>(buf_[static_cast<size_t>(k - buf_start_)]);
}

int TextFile::read_at(std::int64_t k) {
  at_eof_ = false;
  next_ = k;
  return read_next();
}

int TextFile::read_next() {
  if (at_eof_) return kEof;
  for (std::int64_t k = next_;; ++k) {
    int c = byte_at(k);
    if (c == kCr) continue;
    if (c == kEof || c == kCtrlZ) {
      at_eof_ = true;
      return kEof;
    }
    next_ = k + 1;
    return c;
  }
}

std::int64_t TextFile::find(unsigned char value, std::int64_t from) {
  for (std::int64_t k = from; load(k);) {
    size_t at = static_cast<size_t>(k - buf_start_);
    const void* hit = memchr(buf_.data() + at, value, buf_.size() - at);
    if (hit != nullptr) return buf_start_ + (static_cast<const char*>(hit) - buf_.data());
    k = buf_start_ + static_cast<std::int64_t>(buf_.size());
  }
  return -1;
}

std::string TextFile::bytes(std::int64_t k, std::int64_t n) {
  std::string out;
  while (n > 0 && load(k)) {
    size_t at = static_cast<size_t>(k - buf_start_);
    size_t take = std::min(static_cast<size_t>(n), buf_.size() - at);
    out.append(buf_, at, take);
    k += static_cast<std::int64_t>(take);
    n -= static_cast<std::int64_t>(take);
  }
  return out;
}

std::string to_text(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 16);
  for (char c : data) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

namespace {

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

}  // namespace

bool replace_file(const std::string& path, std::string_view data, std::string* err) {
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
  if (exists) {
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
  bool ok = fchmod(fd, mode) == 0 && write_all_fd(fd, data) && fsync(fd) == 0;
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

}  // namespace quizgate
