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

// What is left in dir of a change that did not end: a commit mark (the new pair is read,
// but not all of it is in place yet) or pending files of a change that never committed.
std::vector<std::string> interrupted_change(const std::string& dir);

}  // namespace quizgate
