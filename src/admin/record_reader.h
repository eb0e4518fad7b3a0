// The attempt record read back (see attempt_record.h for its lines) as a stream, in memory
// bounded by what the caller keeps, whatever the record's size: a start waits for its
// finish in memory only while its student has few other attempts open, and each attempt
// goes to the caller once it is whole.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "selection.h"

namespace quizgate {

// One attempt: its start and, where it was finished, its finish.
struct Attempt {
  std::string user;  // the login name; the user id where the record names none
  std::string terminal;
  std::string build;
  std::int64_t line = 0;       // the record's line that began it: its start, else its finish
  std::int64_t started = -1;   // seconds since 1970, UTC; -1 where its start line is missing
  std::int64_t finished = -1;  // -1: never finished
  int score = -1;              // right answers, 0..15; -1: never finished
  Questions asked{};
  std::array<char, kTestLength + 1> answers{};  // '1'..'4' at positions 1..15, finished only
  std::array<char, kTestLength + 1> right{};    // '1'..'4' or '?', finished only
  // When it happened: its start, else its finish.
  std::int64_t time() const { return started >= 0 ? started : finished; }
};

// The most attempts one user id may have open (started, not finished) at once: a start past
// it gives up the oldest as never finished. No student takes so many tests at once; a
// stream of starts without finishes costs the reader no more than this.
constexpr size_t kOpenPerUser = 64;

// A capped mark: quizgate stopped recording user's lines at time, at their share.
struct CappedMark {
  std::string user;
  std::int64_t time = 0;
};

// What a reading found besides the attempts.
struct RecordCounts {
  std::int64_t lines = 0;          // physical lines, each ended by a line feed
  std::int64_t fragments = 0;      // parts of lines that a write cut short left, passed over
  std::int64_t unreadable = 0;     // whole lines that are not of this version, passed over
  std::int64_t stopped = 0;        // marks that quizgate stopped recording at the size limit
  std::int64_t first_stop = -1;    // the time of the first such mark
  std::vector<CappedMark> capped;  // in record order: one each a student's share stopped
  std::int64_t no_space = 0;       // marks that short free space kept lines out
  std::int64_t first_no_space = -1, last_no_space = -1;  // their times
  std::int64_t given_up = 0;  // starts given up as never finished (kOpenPerUser)
};

// Reads a record as it comes, in pieces of any size, on the caller's thread. A finish is
// paired with the last start before it of the same user id, process and build that has no
// finish yet. A line whose part from its last @ is longer than 1 MiB, which no line of
// quizgate's is, counts as unreadable, however the pieces cut it.
class RecordReader {
 public:
  // Each attempt goes to each once whole: at its finish, when its student opens too many
  // after it, or, never finished, at end().
  using Each = std::function<void(Attempt&&)>;
  explicit RecordReader(Each each);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // The next bytes of the record.
  void feed(std::string_view bytes);
  // The record ends: a last line without its line feed is a fragment, and the attempts
  // still open go to each, in record order.
  void end();
  const RecordCounts& counts() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads the record at path through a RecordReader, a buffer at a time. False, with a
// message naming the file, where it cannot be opened or read.
bool read_record_file(const std::string& path, const RecordReader::Each& each, RecordCounts* counts,
                      std::string* err);

// Every attempt of a record's bytes, in record order (each by its first line).
struct RecordContents {
  std::vector<Attempt> attempts;
  std::int64_t fragments = 0, unreadable = 0, stopped = 0;
};
RecordContents read_record(std::string_view bytes);

}  // namespace quizgate
