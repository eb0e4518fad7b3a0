// The answer key and the bank of a test directory as one pair: build replaces both, and a
// reader opens both, so that no test ever reads one build's key with another's bank.
//
// build writes the new key and bank under pending names beside the files they replace,
// then writes a commit mark, then renames both into place and removes the mark. A build
// that fails or is killed before the mark leaves the old pair (the pending files are
// removed by the next build); one killed after it leaves the new pair, half of it still
// under the pending names, which every reader takes and the next build finishes moving.
// Writers lock the directory exclusively for the whole change and readers share the lock
// while they open the pair, so that no reader opens the pair in the middle of a change.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "textfile.h"

namespace quizgate {

// The commit mark of a pair change under way, in the test directory.
constexpr char kCommitMark[] = ".quizgate-build";

// Opens the key and the bank of the directory dir as one pair and keeps them open, so
// that later changes by name do not reach them. False when either cannot be opened; the
// other is open all the same, and err (when given) says why the first that failed did.
bool open_test_files(const std::string& dir, TextFile* key, TextFile* bank,
                     std::string* err = nullptr);

// The same for the directory open for reading at dir_fd, opening nothing through a symbolic
// link and taking only pending files of the directory itself: a lab's way.
bool open_test_files_at(int dir_fd, TextFile* key, TextFile* bank, std::string* err = nullptr);

// Replaces the key and the bank of dir with key_bytes and bank_bytes as one change. False,
// with err set, when it cannot; the old pair is then what every reader opens. In a lab every
// file of the change gets the lab's group and mode (lab_access), whatever the umask.
bool replace_test_files(const std::string& dir, const std::string& bank_bytes,
                        const std::string& key_bytes, std::string* err);

// A new bank and key for a test directory, written piece by piece into files that get
// their pending names only at commit, so that a build of any size holds neither whole in
// memory, keeps the directory's lock only for the renames, and leaves nothing behind when
// it stops before the commit.
class PairWriter {
 public:
  PairWriter() = default;
  ~PairWriter();  // removes what an uncommitted change wrote
  PairWriter(const PairWriter&) = delete;
  PairWriter& operator=(const PairWriter&) = delete;

  // Makes the two new files beside the bank and the key of dir. False, with err set, when
  // it cannot or when either may not be written.
  bool start(const std::string& dir, std::string* err);
  // Appends bytes to the new bank or key. A failed write is kept for commit to report.
  void add_bank(std::string_view bytes);
  void add_key(std::string_view bytes);
  // The bank's size so far, and n of its bytes from offset at, read back; false when
  // they cannot be.
  long long bank_size() const { return bank_.at + static_cast<long long>(bank_.buf.size()); }
  bool bank_bytes(long long at, size_t n, std::string* out);
  // Replaces the pair of dir with what was written, as replace_test_files does. False, with
  // err set, when it cannot; the old pair is then what every reader opens.
  bool commit(std::string* err);

 private:
  struct File {
    int fd = -1;
    bool nameless = false;  // made without a name; else temp names it
    std::string target;     // the file the change replaces
    std::string temp;
    std::string buf;   // bytes not yet written
    long long at = 0;  // where the next write goes
    int error = 0;     // errno of the first failed write
  };
  void add(File& f, std::string_view bytes);
  bool flush(File& f);
  std::string dir_;
  File bank_, key_;
};

// What is left in dir of a change that did not end: a commit mark (the new pair is read,
// but not all of it is in place yet) or pending files of a change that never committed.
std::vector<std::string> interrupted_change(const std::string& dir);

}  // namespace quizgate
