#include "test_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "answer_key.h"
#include "atomic_write.h"
#include "labs.h"
#include "question_bank.h"
#include "text.h"

namespace quizgate {
namespace {

// A lock on a test directory, held for the scope.
class DirectoryLock {
 public:
  // Waits for the lock; a reader gives up waiting after a while (a writer holds it for
  // milliseconds) rather than leave a student at a blank screen.
  DirectoryLock(const std::string& dir, bool exclusive) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) take(fd_, exclusive);
  }
  // A shared lock through the caller's descriptor, which stays the caller's.
  explicit DirectoryLock(int dir_fd) : borrowed_(dir_fd) { take(dir_fd, false); }
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
    if (borrowed_ >= 0) flock(borrowed_, LOCK_UN);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  static void take(int fd, bool exclusive) {
    if (exclusive) {
      while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      return;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (flock(fd, LOCK_SH | LOCK_NB) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  int fd_ = -1;
  int borrowed_ = -1;
};

std::string in_dir(const std::string& dir, const std::string& name) {
  return dir + "/" + name;
}

// The pending name of a file that a change replaces: beside it, hidden.
std::string pending(const std::string& target) {
  size_t slash = target.rfind('/');
  std::string head = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  return head + "." + target.substr(slash + 1) + ".pending";
}

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The bank's and the key's files (in this order) that the commit mark text names. A name
// without a slash is in dir.
bool parse_mark(const std::string& text, const std::string& dir, std::string* bank,
                std::string* key) {
  std::vector<std::string_view> lines = split(text, '\n');
  if (lines.size() < 2 || lines[0].empty() || lines[1].empty()) return false;
  auto place = [&](std::string_view name) {
    return name.find('/') == std::string_view::npos ? in_dir(dir, std::string(name))
                                                    : std::string(name);
  };
  *bank = place(lines[0]);
  *key = place(lines[1]);
  return true;
}

// The bank's and the key's files (in this order) that the commit mark of dir names, where
// there is one. A name without a slash is in dir.
bool committed_targets(const std::string& dir, std::string* bank, std::string* key) {
  std::string text;
  if (!read_file(in_dir(dir, kCommitMark), &text)) return false;
  return parse_mark(text, dir, bank, key);
}

// Ends what an earlier change left: a committed one is moved into place, the pending files
// of one that never committed are removed. Runs under the exclusive lock.
bool finish_change(const std::string& dir, std::string* err) {
  std::string bank, key;
  if (committed_targets(dir, &bank, &key)) {
    for (const std::string& target : {bank, key}) {
      if (exists(pending(target)) && rename(pending(target).c_str(), target.c_str()) != 0) {
        *err = "cannot write " + target + ": " + strerror(errno);
        return false;
      }
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      fsync(dfd);  // the renames are durable before the mark goes
      ::close(dfd);
    }
  } else {
    for (const char* name : {kQuestionBankFile, kAnswerKeyFile}) {
      std::string target;
      std::string ignored;
      if (write_target(in_dir(dir, name), &target, &ignored)) unlink(pending(target).c_str());
    }
  }
  if (unlink(in_dir(dir, kCommitMark).c_str()) != 0 && errno != ENOENT) {
    *err = "cannot remove " + in_dir(dir, kCommitMark) + ": " + strerror(errno);
    return false;
  }
  return true;
}

// How the commit mark names target: by its name alone when it is in dir.
std::string mark_name(const std::string& dir, const std::string& target) {
  std::string prefix = dir + "/";
  if (target.compare(0, prefix.size(), prefix) == 0 &&
      target.find('/', prefix.size()) == std::string::npos)
    return target.substr(prefix.size());
  if (!target.empty() && target[0] == '/') return target;
  char* cwd = getcwd(nullptr, 0);
  std::string absolute = std::string(cwd ? cwd : ".") + "/" + target;
  free(cwd);
  return absolute;
}

}  // namespace

bool open_test_files(const std::string& dir, TextFile* key, TextFile* bank, std::string* err) {
  DirectoryLock lock(dir, false);
  std::string bank_path = in_dir(dir, kQuestionBankFile), key_path = in_dir(dir, kAnswerKeyFile);
  std::string bank_target, key_target;
  if (committed_targets(dir, &bank_target, &key_target)) {
    // A change committed but not finished: its pending files are the new pair.
    if (exists(pending(bank_target))) bank_path = pending(bank_target);
    if (exists(pending(key_target))) key_path = pending(key_target);
  }
  bool key_open = key->open(key_path, err);
  return bank->open(bank_path, key_open ? err : nullptr) && key_open;
}

bool open_test_files_at(int dir_fd, TextFile* key, TextFile* bank, std::string* err) {
  DirectoryLock lock(dir_fd);
  std::string bank_name = kQuestionBankFile, key_name = kAnswerKeyFile;
  TextFile mark;
  std::string bank_target, key_target;
  if (mark.open_at(dir_fd, kCommitMark, O_NOFOLLOW) &&
      parse_mark(mark.bytes(0, 4096), ".", &bank_target, &key_target)) {
    // Only a change of the directory's own files counts: anything else would be reached
    // through a link, which is not followed here.
    struct stat st {};
    using Pair = std::pair<const std::string*, std::string*>;
    for (Pair p : {Pair{&bank_target, &bank_name}, Pair{&key_target, &key_name}}) {
      if (*p.first != "./" + *p.second) continue;
      std::string name = pending(*p.second);
      if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) *p.second = name;
    }
  }
  bool key_open = key->open_at(dir_fd, key_name, O_NOFOLLOW, err);
  return bank->open_at(dir_fd, bank_name, O_NOFOLLOW, key_open ? err : nullptr) && key_open;
}

bool replace_test_files(const std::string& dir, const std::string& bank_bytes,
                        const std::string& key_bytes, std::string* err) {
  DirectoryLock lock(dir, true);
  if (!finish_change(dir, err)) return false;
  std::string bank, key;
  if (!write_target(in_dir(dir, kQuestionBankFile), &bank, err) ||
      !write_target(in_dir(dir, kAnswerKeyFile), &key, err))
    return false;
  std::string mark = mark_name(dir, bank) + "\n" + mark_name(dir, key) + "\n";
  // In a lab each file of the change is the lab's from the start; elsewhere a new file takes
  // the mode of the one it replaces.
  FileAccess access{};
  bool lab = lab_access(dir, kQuestionBankFile, &access);
  auto write = [&](const std::string& path, const std::string& bytes, const std::string* like) {
    return lab ? replace_file(path, bytes, access, err) : replace_file(path, bytes, err, like);
  };
  if (!write(pending(bank), bank_bytes, &bank) || !write(pending(key), key_bytes, &key) ||
      !write(in_dir(dir, kCommitMark), mark, nullptr)) {
    std::string ignored;
    finish_change(dir, &ignored);  // removes what this change wrote
    return false;
  }
  return finish_change(dir, err);
}

std::vector<std::string> interrupted_change(const std::string& dir) {
  std::vector<std::string> found;
  std::string bank, key;
  if (committed_targets(dir, &bank, &key)) {
    found.push_back(std::string(kCommitMark) +
                    ": a build was interrupted after it committed; quizgate reads its new files, "
                    "and the next build moves them into place");
    return found;
  }
  for (const char* name : {kQuestionBankFile, kAnswerKeyFile}) {
    std::string target, ignored;
    if (write_target(in_dir(dir, name), &target, &ignored) && exists(pending(target)))
      found.push_back(pending(target) +
                      ": left by a build that did not finish; the next build removes it");
  }
  return found;
}

}  // namespace quizgate
