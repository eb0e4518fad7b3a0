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

// A student's attempts are judged against what a test needs, whatever the other students
// did (a flood before the class starts is the usual case): kFloodStarts starts never
// finished in all, or kFloodPerDay attempts, finished or not, on one UTC day, are a loop,
// not a student's bad day. An honest student takes a few attempts a day.
constexpr std::int64_t kFloodStarts = 50;
constexpr std::int64_t kFloodPerDay = 40;

// What check says of the contents of the record at path, each a message and its mend: lines
// a cut write left, a record within 4 KiB of limit (the settings' record_limit; 0: none
// known) or one quizgate stopped recording at its limit, each student whose share quizgate
// stopped, the gaps short free space left, and each student whose attempts are a loop
// (with their count). Read as a stream, in memory bounded by the students and their days.
// Nothing where it cannot be read.
struct RecordFinding {
  std::string message, mend;
};
std::vector<RecordFinding> record_findings(const std::string& path, std::int64_t limit);

// What check says of the free space of the record's file system, where quizgate's margin
// (record_space_margin) stops recording now, or will before the record reaches limit:
// where the space above the margin is less than the room left under the limit. Nothing
// where there is room, or no figures.
std::vector<RecordFinding> space_findings(const std::string& path, std::int64_t limit);

// A count and its noun, as the record's messages write it: "1 line", "3 lines".
std::string plural(std::int64_t n, const std::string& one, const std::string& many);

}  // namespace quizgate
