/*
 * Reads go through one buffered window of the file, which load moves to whatever offset is asked
 * for. The raw calls (byte_at, find, bytes) see the file as it is, while read_at and read_next lay
 * the text rules over byte_at. They share the window but not a position: only read_at and
 * read_next move next_, so raw lookups between two read_next calls do not disturb the scan.
 */
#include "textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  return open_at(AT_FDCWD, path, 0, err);
}

bool TextFile::open_at(int dir_fd, const std::string& path, int flags, std::string* err) {
  // Closing first means that a failed open leaves the object closed and empty, not on its former
  // file.
  close();
  int fd;
  do {
    fd = ::openat(dir_fd, path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (err) *err = error_text("cannot open", path);
    return false;
  }
  struct stat st {};
  // A directory opens without error for reading, so it is refused here; errno is set after the
  // close because error_text reads it.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    if (err) *err = error_text("cannot read", path);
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
  // With 4096 bytes held from offset 8192, asking for 12288 reads 8192 bytes from there, while
  // asking for 8191 reads 8192 bytes from offset 0, so the block ends at k. Any other offset
  // starts again at kFirstBlock.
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
  // The cast keeps byte 255 apart from kEof, which is -1.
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
    // next_ stays put and at_eof_ holds the end: bytes 65 13 10 26 66 read as 65, 10, then kEof
    // until read_at.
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
    // The first offset past the window makes load see a forward scan and double its block.
    k = buf_start_ + static_cast<std::int64_t>(buf_.size());
  }
  return -1;
}

std::string TextFile::bytes(std::int64_t k, std::int64_t n) {
  std::string out;
  while (n > 0 && load(k)) {
    size_t at = static_cast<size_t>(k - buf_start_);
    // One pass takes no more than the window holds, so a long range is joined from several loads.
    size_t take = std::min(static_cast<size_t>(n), buf_.size() - at);
    out.append(buf_, at, take);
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
    // A 13 already in data is kept, so 13 10 becomes 13 13 10.
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace quizgate
