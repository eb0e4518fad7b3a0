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
  PairWriter w;
  if (!w.start(dir, err)) return false;
  w.add_bank(bank_bytes);
  w.add_key(key_bytes);
  return w.commit(err);
}

namespace {

// Bytes gathered before a write: few system calls, little memory.
constexpr size_t kWriteBlock = 1 << 20;

// A new file beside target for its replacement: without a name where the file system can
// make one, so that a build that dies leaves nothing; else under a name of its own.
bool make_new_file(const std::string& target, int* fd, bool* nameless, std::string* temp) {
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  *fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  *nameless = *fd >= 0;
  if (*nameless) return true;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return false;
  *temp = pending(target) + ".new-XXXXXX";
  *fd = mkostemp(temp->data(), O_CLOEXEC);
  if (*fd < 0) temp->clear();
  return *fd >= 0;
}

// The mode a replacement of target takes: the old file's, or what a new file gets.
mode_t new_mode(const std::string& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return new_file_mode();
}

}  // namespace

PairWriter::~PairWriter() {
  for (File* f : {&bank_, &key_}) {
    if (f->fd >= 0) ::close(f->fd);
    if (!f->temp.empty()) unlink(f->temp.c_str());
  }
}

bool PairWriter::start(const std::string& dir, std::string* err) {
  dir_ = dir;
  for (auto [f, name] : {std::pair{&bank_, kQuestionBankFile}, std::pair{&key_, kAnswerKeyFile}}) {
    if (!write_target(in_dir(dir, name), &f->target, err)) return false;
    if (!make_new_file(f->target, &f->fd, &f->nameless, &f->temp)) {
      *err = "cannot write " + f->target + ": " + strerror(errno);
      return false;
    }
  }
  return true;
}

void PairWriter::add_bank(std::string_view bytes) {
  add(bank_, bytes);
}

void PairWriter::add_key(std::string_view bytes) {
  add(key_, bytes);
}

void PairWriter::add(File& f, std::string_view bytes) {
  f.buf.append(bytes);
  if (f.buf.size() >= kWriteBlock) flush(f);
}

bool PairWriter::bank_bytes(long long at, size_t n, std::string* out) {
  if (!flush(bank_)) return false;
  out->resize(n);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(bank_.fd, out->data() + got, n - got,
                        static_cast<off_t>(at) + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out->resize(got);
  return got == n;
}

bool PairWriter::flush(File& f) {
  std::string_view data = f.buf;
  while (f.error == 0 && !data.empty()) {
    ssize_t n = ::pwrite(f.fd, data.data(), data.size(), static_cast<off_t>(f.at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      f.error = n == 0 ? EIO : errno;
      break;
    }
    data.remove_prefix(static_cast<size_t>(n));
    f.at += n;
  }
  f.buf.clear();
  return f.error == 0;
}

bool PairWriter::commit(std::string* err) {
  FileAccess access{};
  bool lab = lab_access(dir_, kQuestionBankFile, &access);
  // Everything is written and on disk before the lock is taken: readers wait only for
  // the renames.
  for (File* f : {&bank_, &key_}) {
    if (f->fd < 0) {
      *err = "cannot write " + f->target + ": the change was not started";
      return false;
    }
    bool ok = flush(*f);
    // In a lab each file of the change is the lab's from the start (the group first: a
    // change of group may clear the setgid bit); elsewhere a new file takes the mode of the
    // one it replaces.
    if (ok && ((lab && access.group != static_cast<gid_t>(-1) &&
                fchown(f->fd, static_cast<uid_t>(-1), access.group) != 0) ||
               fchmod(f->fd, lab ? access.mode : new_mode(f->target)) != 0 || fsync(f->fd) != 0)) {
      f->error = errno;
      ok = false;
    }
    if (!ok) {
      *err = "cannot write " + f->target + ": " + strerror(f->error);
      return false;
    }
  }
  DirectoryLock lock(dir_, true);
  if (!finish_change(dir_, err)) return false;
  std::string mark;
  for (auto [f, name] : {std::pair{&bank_, kQuestionBankFile}, std::pair{&key_, kAnswerKeyFile}}) {
    std::string target;
    if (!write_target(in_dir(dir_, name), &target, err)) return false;
    if (target != f->target) {
      *err = "cannot write " + f->target + ": its place changed while it was written";
      return false;
    }
    std::string to = pending(target);
    bool ok;
    if (f->nameless) {
      std::string self = "/proc/self/fd/" + std::to_string(f->fd);
      ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!ok && errno == EEXIST && unlink(to.c_str()) == 0)
        ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
    } else {
      ok = rename(f->temp.c_str(), to.c_str()) == 0;
      if (ok) f->temp.clear();
    }
    if (!ok) {
      *err = "cannot write " + to + ": " + strerror(errno);
      std::string ignored;
      finish_change(dir_, &ignored);  // removes what this change wrote
      return false;
    }
    mark += mark_name(dir_, target) + "\n";
  }
  std::string mark_path = in_dir(dir_, kCommitMark);
  if (!(lab ? replace_file(mark_path, mark, access, err) : replace_file(mark_path, mark, err))) {
    std::string ignored;
    finish_change(dir_, &ignored);
    return false;
  }
  return finish_change(dir_, err);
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
