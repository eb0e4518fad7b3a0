// Data files read by byte offset under the text rules.
//
// The text rules: a read skips every byte 13 (carriage return), and a byte 26 (Ctrl-Z)
// or the physical end of the file reads as end of file. Writing turns every 10 into the
// pair 13 10.
#pragma once

#include <cstdint>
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

  // Opens path for reading at offset 0; false (with a message in err, when given) when it
  // cannot.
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
  // The raw byte at offset k, or kEof past the end.
  int byte_at(std::int64_t k);
  // The offset of the first byte equal to value at offset from or later, or -1.
  std::int64_t find(unsigned char value, std::int64_t from);
  // Up to n raw bytes from offset k (fewer at the end of the file).
  std::string bytes(std::int64_t k, std::int64_t n);

 private:
  bool load(std::int64_t k);  // makes offset k part of the buffer; false past the end

  int fd_ = -1;
  std::string buf_;   // a window of the file
  size_t block_ = 0;  // the size of the last read
  std::int64_t buf_start_ = 0;
  std::int64_t next_ = 0;  // where read_next starts
  bool at_eof_ = false;    // read_next keeps returning kEof
};

// The whole file at path, as raw bytes. False, with err set when given, when it cannot be
// opened.
bool read_file(const std::string& path, std::string* bytes, std::string* err = nullptr);

// The bytes a text-mode write puts in a file: every 10 becomes 13 10.
std::string to_text(std::string_view data);

}  // namespace quizgate
