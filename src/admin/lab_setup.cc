#include "lab_setup.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "accounts.h"
#include "atomic_write.h"
#include "attempt_record.h"
#include "settings.h"
#include "text.h"

namespace quizgate {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes the descriptor; false, with errno set, when close fails.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

mode_t lab_file_mode(std::string_view name) {
  return name == kPasswordFile ? 0660 : 0640;
}

bool lab_access(const std::string& dir, std::string_view name, FileAccess* access) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_ISGID)) return false;
  *access = FileAccess{lab_file_mode(name), st.st_gid};
  return true;
}

std::optional<FileAccess> lab_access(const std::string& dir, std::string_view name) {
  FileAccess access{};
  if (!lab_access(dir, name, &access)) return std::nullopt;
  return access;
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the directories leading to path, mode 0755 whatever the umask, as mkdir -p does;
// and path itself, mode 0700, when last is true.
bool make_dirs(const std::string& path, bool last, std::string* err) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    if (slash == std::string::npos && !last) return true;
    std::string part = path.substr(0, slash);
    mode_t mode = slash == std::string::npos ? 0700 : 0755;
    if (!part.empty() && part != "." && mkdir(part.c_str(), mode) == 0) {
      if (chmod(part.c_str(), mode) != 0) {
        *err = error_text("cannot change the mode of", part);
        return false;
      }
    } else if (!part.empty() && part != "." && errno != EEXIST) {
      *err = error_text("cannot create the directory", part);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

bool setgid_group(const std::string& program, gid_t* gid) {
  struct stat st {};
  if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Without the group's execute bit the setgid bit means something else and exec ignores it.
  if ((st.st_mode & (S_ISGID | S_IXGRP)) != (S_ISGID | S_IXGRP)) return false;
  *gid = st.st_gid;
  return true;
}

bool program_group(gid_t* gid) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = '\0';
  return setgid_group(dir_of(self) + "/quizgate", gid);
}

bool init_lab(const std::string& dir, gid_t group, std::string* err) {
  if (!make_dirs(dir, true, err)) return false;
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
    *err = errno == ELOOP || errno == ENOTDIR
               ? dir + ": not a directory (a symbolic link is not made a lab: name the directory)"
               : error_text("cannot open", dir);
    return false;
  }
  if (st.st_uid != geteuid() && geteuid() != 0) {
    *err = dir + ": belongs to " + user_name(st.st_uid) + "; a lab is its instructor's own";
    return false;
  }
  // Its owner could change its modes back at any time, and may have put anything in it.
  if (!trusted_owner(st.st_uid, group)) {
    *err = dir + ": belongs to " + user_name(st.st_uid) + ", who is not in group " +
           group_name(group) +
           " and so is no instructor; a lab is an instructor's own (make a new one as "
           "root: install -d -o INSTRUCTOR -m 0755 DIR)";
    return false;
  }
  if (fchown(fd.get(), static_cast<uid_t>(-1), group) != 0) {
    *err = errno == EPERM
               ? dir + ": cannot give it to group " + group_name(group) + ": " +
                     user_name(geteuid()) + " is not a member (ask root for usermod -aG " +
                     group_name(group) + " " + user_name(geteuid()) + ", then log in again)"
               : error_text("cannot change the group of", dir);
    return false;
  }
  if (fchmod(fd.get(), kLabDirMode) != 0) {
    *err = error_text("cannot change the mode of", dir);
    return false;
  }
  for (const char* name : {kPasswordFile, kAnswerKeyFile, kQuestionBankFile, kLabSettingsFile}) {
    struct stat fs {};
    // What cannot be set here (a link, a file of someone else's) is left for check to report.
    // Nobody else can put anything in the directory any more.
    if (fstatat(fd.get(), name, &fs, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(fs.st_mode)) continue;
    if (fs.st_uid != geteuid() && geteuid() != 0) continue;
    if (fchownat(fd.get(), name, static_cast<uid_t>(-1), group, AT_SYMLINK_NOFOLLOW) != 0 ||
        fchmodat(fd.get(), name, lab_file_mode(name), 0) != 0) {
      *err = error_text("cannot change the group and mode of", dir + "/" + name);
      return false;
    }
  }
  struct stat rs {};
  if (fstatat(fd.get(), kRecordFile, &rs, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(rs.st_mode) &&
      (rs.st_uid == geteuid() || geteuid() == 0))
    return set_recording(dir, group, rs.st_mode & S_IWGRP, err);
  return true;
}

Recording recording_of(const std::string& dir) {
  struct stat st {};
  if (lstat((dir + "/" + kRecordFile).c_str(), &st) != 0) return Recording::kNone;
  return S_ISREG(st.st_mode) && (st.st_mode & S_IWGRP) ? Recording::kOn : Recording::kOff;
}

bool has_ledger(const std::string& dir) {
  Fd fd(::open((dir + "/" + kLedgerFile).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size != std::int64_t{kLedgerBytes})
    return false;
  std::string bytes(kLedgerBytes, '\0');
  return pread(fd.get(), bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
         is_ledger(bytes);
}

bool set_recording(const std::string& dir, gid_t group, bool on, std::string* err) {
  std::string path = dir + "/" + kRecordFile;
  struct stat was {};
  bool existed = lstat(path.c_str(), &was) == 0;
  // Created with no rights for anyone but its owner, then given the group and the mode.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (on ? O_CREAT : 0),
               0600));
  struct stat st {};
  if (fd.get() < 0 && !on && errno == ENOENT) return true;  // nothing to turn off
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
    *err = errno == ELOOP ? path + ": a symbolic link; remove it and turn recording on again"
                          : error_text("cannot open", path);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = path + ": not a file; remove it and turn recording on again";
    return false;
  }
  if (st.st_uid != geteuid() && geteuid() != 0) {
    *err = path + ": belongs to " + user_name(st.st_uid) + "; the record is the instructor's own";
    return false;
  }
  if (fchown(fd.get(), static_cast<uid_t>(-1), group) != 0 ||
      fchmod(fd.get(), on ? kRecordOnMode : kRecordOffMode) != 0) {
    *err = error_text("cannot change the group and mode of", path);
    return false;
  }
  if (!on) return true;
  // A record that goes on counts on in its ledger; a new one starts its own. A ledger is
  // replaced, never cut short in place, as a running quizgate may have it mapped.
  std::string ledger = dir + "/" + kLedgerFile;
  if (existed && has_ledger(dir) && chown(ledger.c_str(), static_cast<uid_t>(-1), group) == 0 &&
      chmod(ledger.c_str(), kLedgerMode) == 0)
    return true;
  return replace_file(ledger, new_ledger(), FileAccess{kLedgerMode, group}, err);
}

bool write_lab_file(const std::string& dir, const std::string& name, std::string_view data,
                    std::string* err) {
  std::string path = dir + "/" + name;
  FileAccess access{};
  if (!lab_access(dir, name, &access)) return replace_file(path, data, err);
  return replace_file(path, data, access, err);
}

}  // namespace quizgate
