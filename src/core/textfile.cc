#include "textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text.h"

namespace quizgate {
namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kCtrlZ = 26;

}  // namespace

TextFile::~TextFile() {
  close();
}

bool TextFile::open(const std::string& path, std::string* err) {
  return open_at(AT_FDCWD, path, 0, err);
}

bool TextFile::open_at(int dir_fd, const std::string& name, int flags, std::string* err) {
  close();
  int fd;
  do {
    // Without blocking: opening a FIFO for reading would wait for a writer.
    fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (err) *err = error_text("cannot open", name);
    return false;
  }
  // Only a regular file is data: a FIFO could block every read, a device such as
  // /dev/zero never ends, and a directory is no file at all.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (err) *err = "cannot read " + name + ": not a regular file";
    return false;
  }
  fd_ = fd;
  return true;
}

void TextFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_ = 0;  // the buffer itself is kept for the next open
  buf_start_ = 0;
  next_ = 0;
  at_eof_ = false;
}

bool TextFile::load(std::int64_t k) {
  if (k < 0) return false;
  if (k >= buf_start_ && k < buf_start_ + held_) return true;
  if (fd_ < 0) return false;
  if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(kBlock);
  std::int64_t start = k - k % kBlock;
  std::int64_t got = 0;
  while (got < kBlock) {
    ssize_t n = ::pread(fd_, buf_.get() + got, static_cast<size_t>(kBlock - got),
                        static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or an error: either way nothing more can be read
    got += n;
  }
  buf_start_ = start;
  held_ = got;
  return k < start + got;
}

bool TextFile::status(struct stat* st) const {
  return fd_ >= 0 && fstat(fd_, st) == 0;
}

std::int64_t TextFile::size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
  return st.st_size;
}

int TextFile::byte_at(std::int64_t k) {
  if (!load(k)) return kEof;
  return static_cast<unsigned char>(buf_.get()[k - buf_start_]);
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

std::string_view TextFile::view(std::int64_t k) {
  if (!load(k)) return {};
  auto at = static_cast<size_t>(k - buf_start_);
  return {buf_.get() + at, static_cast<size_t>(held_) - at};
}

std::int64_t TextFile::find(unsigned char value, std::int64_t from) {
  for (std::int64_t k = from;;) {
    std::string_view v = view(k);
    if (v.empty()) return -1;
    const void* hit = memchr(v.data(), value, v.size());
    if (hit != nullptr) return k + (static_cast<const char*>(hit) - v.data());
    k += static_cast<std::int64_t>(v.size());
  }
}

std::string TextFile::bytes(std::int64_t k, std::int64_t n) {
  std::string out;
  while (n > 0) {
    std::string_view v = view(k);
    if (v.empty()) break;
    size_t take = std::min(static_cast<size_t>(n), v.size());
    out.append(v.substr(0, take));
    k += static_cast<std::int64_t>(take);
    n -= static_cast<std::int64_t>(take);
  }
  return out;
}

bool read_file(const std::string& path, std::string* bytes, std::string* err) {
  TextFile f;
  if (!f.open(path, err)) return false;
  *bytes = f.bytes(0, f.size());
  return true;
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

}  // namespace quizgate
