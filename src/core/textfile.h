// Data files read by byte offset under the text rules.
//
// The text rules: a read skips every byte 13 (carriage return), and a byte 26 (Ctrl-Z)
// or the physical end of the file reads as end of file. Writing turns every 10 into the
// pair 13 10.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quizgate {

constexpr int kEof = -1;

// A data file open for reading. A file that could not be opened reads as empty.
class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens path for reading at offset 0, without ever blocking; false (with a message in
  // err, when given) when it cannot or when path is not a regular file.
  bool open(const std::string& path, std::string* err = nullptr);
  // The same for name relative to the directory open at dir_fd, with more open flags (such
  // as O_NOFOLLOW).
  bool open_at(int dir_fd, const std::string& name, int flags, std::string* err = nullptr);
  bool is_open() const { return fd_ >= 0; }
  void close();

  // The first byte at offset k or after it that is not 13, or kEof when a 26 or the end
  // of the file comes first.
  int read_at(std::int64_t k);
  // The same rule from the byte after the one the last read returned (offset 0 after
  // opening); kEof again after an end of file, until the next read_at.
  int read_next();

  // The file's length in bytes; 0 when it is not open.
  std::int64_t size() const;
  // The open file's status, as fstat gives it; false when it is not open.
  bool status(struct stat* st) const;
  // The raw byte at offset k, or kEof past the end.
  int byte_at(std::int64_t k);
  // The offset of the first byte equal to value at offset from or later, or -1.
  std::int64_t find(unsigned char value, std::int64_t from);
  // Up to n raw bytes from offset k (fewer at the end of the file).
  std::string bytes(std::int64_t k, std::int64_t n);
  // The raw bytes from offset k to the end of the block that holds k (at most kBlock):
  // empty past the end. Valid until the next call on this file. A scan goes on at the
  // offset just after a view.
  std::string_view view(std::int64_t k);

  // The file is read in blocks of this size, each starting at a multiple of it, so that a
  // scan in either direction reads each block once.
  static constexpr std::int64_t kBlock = 64 * 1024;

 private:
  bool load(std::int64_t k);  // makes offset k part of the buffer; false past the end

  int fd_ = -1;
  std::unique_ptr<char[]> buf_;  // one block, made at the first read
  std::int64_t buf_start_ = 0;   // the offset of buf_[0], a multiple of kBlock
  std::int64_t held_ = 0;        // the bytes it holds
  std::int64_t next_ = 0;        // where read_next starts
  bool at_eof_ = false;          // read_next keeps returning kEof
};

// The whole file at path, as raw bytes. False, with err set when given, when it cannot be
// opened.
bool read_file(const std::string& path, std::string* bytes, std::string* err = nullptr);

// The bytes a text-mode write puts in a file: every 10 becomes 13 10.
std::string to_text(std::string_view data);

}  // namespace quizgate
