// What the commands other than results ask of a lab's attempt record: the build it is
// recording now, a line about the record for check, and what check says of its contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quizgate {

// The identity of the build of the test in dir, as quizgate records it (build_identity of
// the pair it opens); "" where the pair cannot be opened.
std::string current_build(const std::string& dir);

// One line about the record of dir for check: whether recording is on, and the lines it holds.
std::string recording_summary(const std::string& dir);

// From kFloodStarts starts that were never finished, a student's share of them is out of
// proportion where it is kFloodShare times the class's usual number of attempts (the
// median of its students'): a loop of starts, not a student's bad day.
constexpr std::int64_t kFloodStarts = 50;
constexpr std::int64_t kFloodShare = 10;

// What check says of the contents of the record at path, each a message and its mend: lines
// a cut write left, a record within 4 KiB of limit (the settings' record_limit; 0: none
// known) or one quizgate stopped recording at its limit, and each student whose starts
// without a finish are out of proportion. Read as a stream, in memory bounded by the
// students. Nothing where it cannot be read.
struct RecordFinding {
  std::string message, mend;
};
std::vector<RecordFinding> record_findings(const std::string& path, std::int64_t limit);

// A count and its noun, as the record's messages write it: "1 line", "3 lines".
std::string plural(std::int64_t n, const std::string& one, const std::string& many);

}  // namespace quizgate
