// Fuzz input as a file the readers can open by name, kept in memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quizgate::fuzz {

// Owns the descriptor: the path works only in this process and while the object lives.
class MemFile {
 public:
  explicit MemFile(std::string_view bytes) {
    fd_ = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd_ < 0) abort();
    size_t done = 0;
    // write may take only part of the bytes, so it is repeated from where it stopped.
    while (done < bytes.size()) {
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) abort();
      done += static_cast<size_t>(n);
    }
    // On Linux, opening this name gives a new file position at 0, although fd_ itself stands at
    // the end after the writes.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemFile() { close(fd_); }
  // A copy would close the same descriptor twice.
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

// Unlike assert, it stays active under NDEBUG.
#define FUZZ_CHECK(cond)                                                       \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                 \
    }                                                                          \
  } while (0)

}  // namespace quizgate::fuzz
