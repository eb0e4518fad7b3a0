// The attempt record: a file of a lab, results.log, to which quizgate adds one line when a
// test's first answer is given and one when its last answer is scored, where the instructor
// has turned recording on. quizgate opens it with the lab's group beside the lab's other
// files, for appending only; no student can read it (mode 0620: the instructor reads, the
// group only adds), and outside a lab nothing is recorded.
//
// A line, version 1, is ten fields separated by tabs and ends in a line feed:
//   @1  EVENT  TIME  UID  USER  TERMINAL  PID  BUILD  SCORE  QUESTIONS
// EVENT is start, finish, or one of the marks stopped, capped and nospace; TIME the UTC time as
// 2026-12-24T09:15:02Z (at the start, when the questions were drawn); UID the real user id and USER
// its login name; TERMINAL the terminal device on standard input, as pts/N, ttyN, ttySN or
// MAJOR:MINOR; PID the process, which pairs a start with its finish; BUILD the test's
// build_identity; SCORE the number of right answers, 0 to 15 (- at the start); QUESTIONS the
// fifteen questions in the order asked, separated by commas: at the start each question's number in
// the bank, at the finish NUMBER:ANSWER:RIGHT with the digits 1 to 4 (RIGHT is ? for a key byte
// that is not an answer code). In USER and TERMINAL every byte that is not a printable ASCII
// character, and % and @, is written %XX (hexadecimal); an empty or unknown value is -. So @ starts
// a line and appears nowhere else.
//
// The record is kept bounded: a run that ends before its first answer adds nothing, and no
// line is added that would take the record past its limit (the settings' record_limit) or
// leave its file system less free space than record_space_margin. The first line the limit
// keeps out is written once as a stopped line instead: its fields are the kept-out line's,
// and as stopped is longer than start and finish, it takes the record past the limit, after
// which nothing is added. A stopped line is no attempt; it says when recording stopped.
//
// Each student's lines are bounded on their own too, so that no student's loop of starts
// stops the others' recording: the lab's ledger (kLedgerFile) counts the bytes each user
// id's lines have taken, and a line that would take them past record_share is kept out. The
// first one kept out is written as a capped line, the student's own (their uid and login),
// once. The first line that short free space keeps out is written as a nospace line, once
// until a line is added again, so that the record says where it has a gap. Marks are no
// attempts; a reader of version 1 that knows only stopped passes over the other two as
// unreadable lines. A lab whose record has no ledger (one from before the ledger) is
// recorded as ever: the whole record's limit alone, and no nospace mark.
//
// The ledger is a file of kLedgerSlots slots of two 64-bit words in the machine's order:
// slot 0 holds kLedgerMagic and the flags (bit 0: a nospace mark stands for the gap now),
// each other slot a user id plus one (0: free) and the bytes its lines took. The instructor
// owns it, and the group reads and writes it (kLedgerMode), as quizgate alone does. quizgate
// maps it and changes it only by atomic operations on the words, so that no lock is taken
// that a student's stopped program could hold, and the student's runs at once cannot count
// a byte less than they wrote. Its size is fixed: it is used only where it is exactly
// kLedgerBytes long and begins with the magic. A run that finds a ledger it cannot use
// records nothing.
//
// Each line is added in one write(2) to the file opened with O_APPEND, which the kernel
// makes atomic against the other writers of the file. A write cut short (a kill between
// two pages of the file, a full disk) leaves a part of a line without its line feed; the
// next line then follows it on the same physical line. A reader takes, of each physical
// line that ends in a line feed, the part from its last @, and passes over the rest.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "selection.h"
#include "settings.h"
#include "textfile.h"

namespace quizgate {

constexpr char kRecordFile[] = "results.log";
constexpr char kRecordMarker[] = "@1";  // the start of a line of this version
// The record's mode while recording is on (quizgate adds lines through the group), and
// while it is off (the instructor's alone).
constexpr mode_t kRecordOnMode = 0620;
constexpr mode_t kRecordOffMode = 0600;

constexpr char kLedgerFile[] = "results.ledger";
constexpr mode_t kLedgerMode = 0660;
constexpr size_t kLedgerSlots = 2048;  // the students of one lab, and the flags' slot
constexpr size_t kLedgerBytes = kLedgerSlots * 16;
constexpr std::uint64_t kLedgerMagic = 0x3172656764656c71;  // "qledger1" read little-endian

// The bytes of a ledger that counts nothing yet.
std::string new_ledger();
// Whether bytes are a ledger quizgate uses: kLedgerBytes long, beginning with the magic.
bool is_ledger(std::string_view bytes);

// The bytes one student's lines may take of a record under limit: the larger of 64 KiB and
// a 32nd of the limit. An attempt's two lines take about 400 bytes, so the share of the
// default limit holds some 650 attempts, and 32 students must loop at once to fill it.
std::int64_t record_share(std::int64_t limit);

// The length of a build identity: every build has one of this many hexadecimal digits.
constexpr size_t kBuildIdentityDigits = 12;

// Which build of the test a key and a bank are, as 12 hexadecimal digits: a hash of the
// device, inode, size and modification time of both files, which every build changes (it
// writes new files). Costs two fstat calls. "" when either is not open.
std::string build_identity(const TextFile& key, const TextFile& bank);

// A field as a line writes it: printable ASCII as it is except % and @, every other byte
// %XX; "-" for an empty value, and "%2D" for the value "-".
std::string record_field(std::string_view value);

// The marks a line may be instead of an attempt's line; its other fields are as ever.
enum class Mark {
  kNone,
  kStopped,  // "stopped": the record reached its limit
  kCapped,   // "capped": the student's lines reached their share
  kNoSpace,  // "nospace": the file system's free space kept lines out from here
};

// One event of an attempt, as a line holds it.
struct RecordEvent {
  bool finish = false;
  Mark mark = Mark::kNone;
  std::int64_t time = 0;  // seconds since 1970, UTC
  std::int64_t uid = 0;
  std::string user;      // login name; "" when unknown
  std::string terminal;  // "" when standard input is no terminal
  std::int64_t pid = 0;
  std::string build;
  int score = 0;                                // at the finish
  Questions asked{};                            // positions 1..15
  std::array<char, kTestLength + 1> answers{};  // at the finish: '1'..'4'
  std::array<char, kTestLength + 1> right{};    // at the finish: '1'..'4' or '?'
};

// The event's line, its line feed included.
std::string record_line(const RecordEvent& e);

// The name a record gives the terminal device dev (a character device's st_rdev): pts/N for
// a pseudo-terminal, ttyN for a virtual console, ttySN for a serial port, and MAJOR:MINOR
// for any other. Taken from the device, never from a path, so that no student can choose it.
std::string terminal_name(dev_t dev);

// The free space a record's file system keeps: the smaller of 64 MiB (room for the
// instructor's next builds and the other users' work) and a twentieth of its size, in bytes.
std::int64_t record_space_margin(std::int64_t file_system_size);

// What may be added to a record of size bytes for a line of line_size bytes under limit,
// where its file system has free bytes (for a user who is not root) of its size in all.
enum class Room {
  kLine,     // the line
  kMark,     // the line as a mark, once: the record (or the student's share) reaches its limit
  kNothing,  // past the limit
  kSpace,    // short of free space (checked first: no mark is written past the margin but one)
};
Room room_for(std::int64_t size, std::int64_t line_size, std::int64_t limit, std::int64_t free,
              std::int64_t file_system_size);

// What a student's share allows of a line of line_size bytes, where their lines have taken
// taken bytes before it: kLine, kMark (once: the line as capped) or kNothing.
Room share_room(std::uint64_t taken, std::int64_t line_size, std::int64_t share);

// The two ways a UTC time is written: to the second, as a line of the record holds it
// ("2026-12-24T09:15:02Z"), and to the minute, as the reports show it ("2026-12-24 09:15").
enum class TimeText { kSeconds, kMinutes };

// The UTC time of seconds since 1970 (negative before it) in the form asked; "-" for a time
// gmtime cannot take.
std::string utc_time(std::int64_t seconds, TimeText form = TimeText::kSeconds);
// The same, added to the end of out.
void append_utc_time(std::int64_t seconds, TimeText form, std::string* out);

// The seconds since 1970 of a UTC time written YYYY-MM-DD, YYYY-MM-DDTHH:MM or
// YYYY-MM-DDTHH:MM:SS (a blank may stand for the T, a Z may end it). With end_of_day, a
// date alone stands for the end of that day (the start of the next one). False when text is
// none of these.
bool parse_utc_time(std::string_view text, bool end_of_day, std::int64_t* seconds);

// The seconds since 1970 of a time as a line of the record holds it: the text utc_time
// writes to the second, of a year from 1970 on. False for any other text.
bool parse_record_time(std::string_view text, std::int64_t* seconds);

// Adds line to the file open at fd (with O_APPEND) in a single write, or not at all where
// the file size limit would cut it short: the soft limit is raised to the hard one for the
// write and put back. The signals that would end the program are held off meanwhile (a
// SignalHold), and a SIGXFSZ the write raised is taken, so nothing of it reaches the program. True
// when the whole line was written.
bool append_line(int fd, std::string_view line);

// A lab's record, open for appending from the start of the run, so that no limit the user
// sets on descriptors keeps it from being written later. Closed (nothing is recorded)
// outside a lab, where recording is off or the file cannot be opened; nothing that fails
// here changes the run.
class AttemptRecord {
 public:
  AttemptRecord() = default;
  ~AttemptRecord();
  AttemptRecord(const AttemptRecord&) = delete;
  AttemptRecord& operator=(const AttemptRecord&) = delete;

  // Opens the record in the directory open at dir_fd for appending, never through a
  // symbolic link and only when it is a regular file, and takes the identity of the build
  // key and bank are. The descriptor is placed where it takes none of the numbers the run
  // may need (above the soft limit on descriptors, where the hard limit allows). Maps the
  // ledger beside it; where a ledger is there but cannot be used, closes the record.
  void open_at(int dir_fd, const TextFile& key, const TextFile& bank);
  bool is_open() const { return fd_ >= 0; }
  bool has_ledger() const { return ledger_ != nullptr; }

  // The size in bytes past which no line is added (kDefaultRecordLimit until set).
  void limit_to(std::int64_t bytes) { limit_ = bytes; }

  // Adds the line of a test that started at time (seconds since 1970) with the questions
  // asked, to be called at its first answer; and of one whose answers (positions 1..15,
  // '1'..'4') are scored against right with score right answers. The user is the real user
  // id's, the terminal standard input's. Each is added as room_for allows.
  void started(const Questions& asked, std::int64_t time);
  void finished(const Questions& asked, std::span<const int> answers, std::span<const char> right,
                int score);

 private:
  RecordEvent event(bool finish) const;
  void add(RecordEvent e);
  void add_line(RecordEvent e, const std::string& line, std::int64_t size);
  void mark_no_space(RecordEvent e, std::int64_t size);
  int fd_ = -1;
  std::uint64_t* ledger_ = nullptr;  // the mapped ledger's words; null where there is none
  std::int64_t limit_ = kDefaultRecordLimit;
  std::string build_;
};

}  // namespace quizgate
