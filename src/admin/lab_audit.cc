#include "lab_audit.h"

#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "accounts.h"
#include "attempt_record.h"
#include "lab_setup.h"
#include "record_queries.h"
#include "results.h"
#include "settings.h"
#include "textfile.h"

namespace quizgate {
namespace {

std::string octal(mode_t mode) {
  char buf[8];
  snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode));
  return buf;
}

// Whether the file at path (not followed) carries an access control list of its own, or
// for a directory one that new files inherit.
bool has_acl(const std::string& path, bool directory) {
  if (lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0) return true;
  return directory && lgetxattr(path.c_str(), "system.posix_acl_default", nullptr, 0) > 0;
}

struct Findings {
  std::vector<Finding> list;
  void add(const std::string& file, const std::string& message, const std::string& mend) {
    list.push_back({0, message + "; mend: " + mend, file});
  }
};

// The rights others have on a file, as a phrase: "read", "change", "read and change".
std::string others_can(mode_t mode, bool directory) {
  bool r = mode & S_IROTH, w = mode & S_IWOTH;
  std::string read = directory ? "list" : "read";
  std::string change = directory ? "create, remove and rename files in" : "change";
  if (r && w) return read + " and " + change;
  return r ? read : change;
}

bool is_data_file(const std::string& name) {
  for (const char* f : kLabDataFiles)
    if (name == f) return true;
  return false;
}

void check_data_file(const std::string& dir, const char* name, gid_t group, Findings* found) {
  std::string path = dir + "/" + name;
  std::string p = shell_word(path);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return;  // a missing file is reported with its contents
  if (S_ISLNK(st.st_mode))
    return found->add(path, "a symbolic link, which quizgate does not follow in a lab",
                      "cp --remove-destination \"$(readlink -f " + p + ")\" " + p +
                          " && quizgate-admin --dir " + shell_word(dir) + " init");
  if (!S_ISREG(st.st_mode)) return;
  mode_t want = lab_file_mode(name);
  mode_t mode = st.st_mode & 0777;
  if (st.st_gid != group)
    found->add(path, "its group is " + group_name(st.st_gid) + ", so quizgate cannot read it",
               "chgrp " + group_name(group) + " " + p);
  if (mode & (S_IROTH | S_IWOTH))
    found->add(path, "every student can " + others_can(mode, false) + " it",
               "chmod " + octal(want) + " " + p);
  if (!(mode & S_IRGRP))
    found->add(path, "quizgate cannot read it", "chmod " + octal(want) + " " + p);
  if ((want & S_IWGRP) && !(mode & S_IWGRP))
    found->add(path, "the password change at quizgate's own screen cannot write it",
               "chmod " + octal(want) + " " + p);
  if (!(want & S_IWGRP) && (mode & S_IWGRP))
    found->add(path, "the program's group may change it, which quizgate never needs",
               "chmod " + octal(want) + " " + p);
  if (has_acl(path, false))
    found->add(path, "has an access control list, which may let students in", "setfacl -b " + p);
}

// The record's ledger, while recording is on: without one that quizgate uses, one
// student's loop can fill the record and stop every student's recording; with one, only the
// instructor and quizgate (the group) may change it.
void check_ledger(const std::string& dir, const struct stat& d, gid_t group, Findings* found) {
  std::string path = dir + "/" + kLedgerFile;
  std::string on = "quizgate-admin --dir " + shell_word(dir) + " record on";
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0)
    return found->add(path,
                      "missing, so each student's lines are bounded by the whole record's "
                      "limit alone: one student's loop of starts can stop every student's "
                      "recording",
                      on + " (the record's lines are kept)");
  if (!has_ledger(dir))
    return found->add(path, "not a ledger quizgate can use, so quizgate records no attempt",
                      "rm " + shell_word(path) + " && " + on + " (the record's lines are kept)");
  if (st.st_uid != d.st_uid && st.st_uid != 0)
    found->add(path, "belongs to " + user_name(st.st_uid) + ", who can change every share", on);
  if ((st.st_mode & 0777) != kLedgerMode || st.st_gid != group)
    found->add(path,
               "its mode or group is not the " + octal(kLedgerMode) + " of group " +
                   group_name(group) + " that quizgate counts each student's lines in",
               on);
}

// The attempt record: the instructor's, quizgate may only add to it (on) or nothing (off);
// no student may read a line. And whether quizgate could write it.
void check_record(const std::string& dir, const struct stat& d, gid_t group, std::int64_t limit,
                  Findings* found) {
  std::string path = dir + "/" + kRecordFile;
  std::string p = shell_word(path);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return;  // recording was never turned on
  std::string on = "quizgate-admin --dir " + shell_word(dir) + " record on";
  if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode))
    return found->add(path,
                      std::string(S_ISLNK(st.st_mode) ? "a symbolic link" : "not a file") +
                          ", which quizgate does not write: nothing is recorded",
                      "rm " + p + " && " + on);
  bool recording = st.st_mode & S_IWGRP;
  std::string mend = "chmod " + octal(recording ? kRecordOnMode : kRecordOffMode) + " " + p;
  mode_t mode = st.st_mode & 0777;
  if (st.st_uid != d.st_uid && st.st_uid != 0)
    found->add(path, "belongs to " + user_name(st.st_uid) + ", who can read and change it",
               "sudo chown " + user_name(d.st_uid) + " " + p);
  if (mode & (S_IROTH | S_IWOTH))
    found->add(
        path,
        "every student can " + others_can(mode, false) + " it: every attempt's answers and scores",
        mend);
  if (mode & S_IRGRP)
    found->add(path, "the program's group may read it, which quizgate never needs", mend);
  if (has_acl(path, false))
    found->add(path, "has an access control list, which may let students in", "setfacl -b " + p);
  if (!recording) return;
  if (st.st_gid != group)
    found->add(path, "its group is " + group_name(st.st_gid) + ", so quizgate cannot add to it",
               "chgrp " + group_name(group) + " " + p);
  check_ledger(dir, d, group, found);
  for (const RecordFinding& f : space_findings(path, limit)) found->add(path, f.message, f.mend);
  for (const RecordFinding& f : record_findings(path, limit)) found->add(path, f.message, f.mend);
}

// Everything in the directory at path other than the lab's own data files: whatever others
// may read or change, as a student who knows its name may.
void check_rest(const std::string& path, bool top, int depth, Findings* found) {
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (top && is_data_file(name)) continue;
    if (top && (name == kRecordFile || name == kLabSettingsFile)) continue;  // checked apart
    std::string p = path + "/" + name;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    bool directory = S_ISDIR(st.st_mode);
    if (st.st_mode & (S_IROTH | S_IWOTH))
      found->add(
          p, "every student who knows its name can " + others_can(st.st_mode, directory) + " it",
          "chmod o-rw " + shell_word(p));
    if (directory && depth < 16) check_rest(p, false, depth + 1, found);
  }
  closedir(d);
}

// The entries under path (the lab, at depth 0) that someone the lab cannot trust owns: a
// data file of a student's (who can read and change it, and may have written it), or
// anything else of anyone but root and the lab's instructor (a commit mark, pending files or
// a directory planted while the lab was open). A file a student owns is removed, not given
// away: a descriptor the student opened for writing would outlive a chown.
void check_owners(const std::string& path, const struct stat& lab, gid_t group, int depth,
                  Findings* found) {
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return;
  std::string lab_dir = depth == 0 ? path : "";
  bool lab_trusted = trusted_owner(lab.st_uid, group);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string p = path + "/" + name;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) continue;
    bool directory = S_ISDIR(st.st_mode);
    bool data = depth == 0 && is_data_file(name) && !directory;
    bool fine = data ? trusted_owner(st.st_uid, group)
                     : st.st_uid == 0 || (st.st_uid == lab.st_uid && lab_trusted);
    if (!fine) {
      std::string who = user_name(st.st_uid);
      std::string remove = std::string(directory ? "sudo rm -rf " : "sudo rm -f ") + shell_word(p);
      if (data)
        found->add(p,
                   "belongs to " + who + ", who is not in group " + group_name(group) +
                       " and so is no instructor, and can read and change it (or wrote it)",
                   remove + " && quizgate-admin --dir " + shell_word(lab_dir) +
                       (name == kPasswordFile ? " user-password" : " build SOURCE"));
      else
        found->add(p,
                   "belongs to " + who +
                       ", neither root nor the lab's instructor: put there while others could "
                       "write the lab, and not to be trusted",
                   remove);
      continue;  // what it holds goes with it
    }
    if (directory && depth < 16) check_owners(p, lab, group, depth + 1, found);
  }
  closedir(d);
}

// The directories above the lab at path, up to the root: whoever may rename an entry on the
// way can move the lab away and put a directory of their own in its place, which the next
// build fills with the key. An entry can be renamed by the owner of its directory, and by
// anyone who may write that directory unless it has the sticky bit; with the sticky bit,
// only by the entry's own owner (and root), so a sticky directory such as /tmp is safe as
// long as the entry below it on the way is root's or an instructor's, which the next step up
// judges.
// The lab's real path is lab; directories on the way that are not there yet (init makes
// them, its caller's) are passed over.
void check_dirs_above(const std::string& lab, gid_t group, Findings* found) {
  for (std::string dir = dir_of(lab); !dir.empty(); dir = dir == "/" ? "" : dir_of(dir)) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) continue;
    std::string d = shell_word(dir);
    std::string how = "can rename the lab away and put a directory of their own in its place";
    if (!trusted_owner(st.st_uid, group)) {
      found->add(dir, "belongs to " + user_name(st.st_uid) + ", who " + how,
                 "sudo mv " + shell_word(lab) + " /srv/ (a directory only root can write)");
      continue;
    }
    if (st.st_mode & S_ISVTX) continue;
    if (st.st_mode & S_IWOTH) found->add(dir, "every user " + how, "sudo chmod o-w " + d);
    if ((st.st_mode & S_IWGRP) && st.st_gid != 0 && st.st_gid != group)
      found->add(dir, "the members of group " + group_name(st.st_gid) + " " + how,
                 "sudo chmod g-w " + d);
  }
}

void check_parents(const std::string& path, gid_t group, Findings* found) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return;
  check_dirs_above(real, group, found);
}

// The real path that dir, which may not be there yet, will have: its longest existing start
// made real, and the rest as given. "" when not even the start can be resolved.
std::string real_path_to_be(const std::string& dir) {
  std::string rest, at = dir.empty() ? "." : dir;
  for (;;) {
    char real[PATH_MAX];
    if (realpath(at.c_str(), real) != nullptr) {
      std::string r = real;
      return rest.empty() ? r : (r == "/" ? "" : r) + "/" + rest;
    }
    if (errno != ENOENT) return "";
    size_t slash = at.find_last_not_of('/');
    slash = slash == std::string::npos ? std::string::npos : at.rfind('/', slash);
    std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
    while (!name.empty() && name.back() == '/') name.pop_back();
    rest = rest.empty() ? name : name + "/" + rest;
    if (slash == std::string::npos) {
      at = ".";
    } else {
      at = slash == 0 ? "/" : at.substr(0, slash);
    }
  }
}

// Whether a user other than uid and root belongs to the group gid: named in it, or with it
// as their own group.
bool others_in_group(gid_t gid, uid_t uid) {
  if (gid == 0) return false;  // root's group is root's
  std::string me = user_name(uid);
  if (group* g = getgrgid(gid); g != nullptr)
    for (char** m = g->gr_mem; m != nullptr && *m != nullptr; ++m)
      if (me != *m && std::string(*m) != "root") return true;
  bool other = false;
  setpwent();
  while (passwd* p = getpwent())
    if (p->pw_gid == gid && p->pw_uid != uid && p->pw_uid != 0) other = true;
  endpwent();
  return other;
}

// Who besides uid and root may create, remove and rename entries in a directory of mode
// st, as a phrase ("every user", "the members of group staff"); "" for no one.
std::string other_writers(const struct stat& st, uid_t uid) {
  if (st.st_mode & S_IWOTH) return "every user";
  if ((st.st_mode & S_IWGRP) && others_in_group(st.st_gid, uid))
    return "the members of group " + group_name(st.st_gid);
  return "";
}

void check_lab_dir(const std::string& dir, const struct stat& st, gid_t group, Findings* found) {
  std::string d = shell_word(dir);
  std::string g = group_name(group);
  if (st.st_gid != group || !(st.st_mode & S_ISGID)) {
    found->add(dir,
               "not a lab: quizgate takes a directory for a lab only with group " + g +
                   " and the setgid bit, and anywhere else reads the files with the student's "
                   "own rights",
               "quizgate-admin --dir " + d + " init");
    return;  // the modes of a directory that is no lab do not matter to quizgate
  }
  if (st.st_uid != 0 && !in_group(st.st_uid, group))
    found->add(dir,
               "belongs to " + user_name(st.st_uid) + ", who is not in group " + g +
                   " and so is no instructor, but can change its modes",
               "sudo chown root " + d);
  mode_t mode = st.st_mode & 0777;
  std::string mend = "chmod " + octal(kLabDirMode) + " " + d;
  if (mode & (S_IROTH | S_IWOTH))
    found->add(dir, "every student can " + others_can(mode, true) + " it", mend);
  if (mode & S_IWGRP)
    found->add(dir,
               "the program's group may create, remove and rename files in it, which quizgate "
               "never needs",
               mend);
  if (!(mode & S_IXOTH)) found->add(dir, "students cannot enter it to take the test", mend);
  if ((mode & (S_IRGRP | S_IXGRP)) != (S_IRGRP | S_IXGRP))
    found->add(dir,
               "quizgate cannot open the files in it (its group needs to read it: quizgate "
               "opens the lab's files through it)",
               mend);
  if (has_acl(dir, true))
    found->add(dir, "has an access control list, which may let students in", "setfacl -b -k " + d);
}

void check_settings_file(const std::string& path, gid_t group, Findings* found) {
  std::string p = shell_word(path);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;  // a missing file is reported with its contents
  std::string mend_mode = "sudo chmod " + octal(kSettingsFileMode) + " " + p;
  mode_t mode = st.st_mode & 0777;
  if (st.st_uid != 0)
    found->add(path,
               "belongs to " + user_name(st.st_uid) + ", who can change the instructor password",
               "sudo chown root " + p);
  if (st.st_gid != group)
    found->add(path, "its group is " + group_name(st.st_gid) + ", so quizgate cannot read it",
               "sudo chgrp " + group_name(group) + " " + p);
  if (mode & S_IROTH)
    found->add(path, "every user can read the instructor password's hash", mend_mode);
  if (mode & S_IWOTH) found->add(path, "every user can change the instructor password", mend_mode);
  if (mode & S_IWGRP)
    found->add(path, "the program's group may change it, which quizgate never needs", mend_mode);
  if (!(mode & S_IRGRP)) found->add(path, "quizgate cannot read it", mend_mode);
  if (has_acl(path, false))
    found->add(path, "has an access control list, which may let users in", "sudo setfacl -b " + p);
  std::string dir = dir_of(path);
  struct stat ds {};
  if (stat(dir.c_str(), &ds) != 0) return;
  if (ds.st_uid != 0)
    found->add(dir, "belongs to " + user_name(ds.st_uid) + ", who can replace the settings file",
               "sudo chown root " + shell_word(dir));
  if (ds.st_mode & (S_IWGRP | S_IWOTH))
    found->add(dir, "others than root can replace the settings file in it",
               "sudo chmod go-w " + shell_word(dir));
}

}  // namespace

std::string shell_word(const std::string& s) {
  bool plain = !s.empty();
  for (char c : s)
    if (!(isalnum(static_cast<unsigned char>(c)) || strchr("/._-+=:,@%", c))) plain = false;
  if (plain) return s;
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<Finding> lab_findings(const std::string& dir, const std::string& settings_path,
                                  gid_t group) {
  Findings found;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    check_lab_dir(dir, st, group, &found);
    if (st.st_gid == group && (st.st_mode & S_ISGID)) {
      for (const char* name : kLabDataFiles) check_data_file(dir, name, group, &found);
      // The lab's own settings are read as its data files are, and held to the same modes.
      check_data_file(dir, kLabSettingsFile, group, &found);
      check_owners(dir, st, group, 0, &found);
      check_parents(dir, group, &found);
    }
    check_record(dir, st, group, load_settings(settings_path).record_limit, &found);
    check_rest(dir, true, 0, &found);
  }
  check_settings_file(settings_path, group, &found);
  return found.list;
}

std::vector<Finding> foreign_entries(const std::string& dir, gid_t group) {
  Findings found;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) check_owners(dir, st, group, 0, &found);
  return found.list;
}

std::optional<Finding> not_a_lab(const std::string& dir, gid_t group) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (st.st_gid == group && (st.st_mode & S_ISGID) && trusted_owner(st.st_uid, group))
    return std::nullopt;
  std::string why = st.st_gid == group && (st.st_mode & S_ISGID)
                        ? "belongs to " + user_name(st.st_uid) + ", who is no instructor"
                        : "its group is not " + group_name(group) + " with the setgid bit";
  return Finding{0,
                 "not a lab (" + why +
                     "): quizgate reads its files with the student's own rights, and "
                     "students may be able to read the key; mend: quizgate-admin --dir " +
                     shell_word(dir) + " init",
                 dir};
}

std::vector<Finding> init_refusals(const std::string& dir, gid_t group) {
  Findings found;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && not_a_lab(dir, group)) {
    // A directory others share: its mode is theirs too, and what they put there stays.
    std::string writers = other_writers(st, geteuid());
    std::string why;
    if (!writers.empty()) why = writers + " may create, remove and rename files in it";
    if (st.st_mode & S_ISVTX)
      why += std::string(why.empty() ? "" : ", and ") + "it has the sticky bit";
    if (!why.empty())
      found.add(dir,
                why + " (mode " + octal(st.st_mode & 07777) +
                    "): a directory shared with others is no lab, and init leaves it as it is",
                "make a directory of the lab's own: install -d -m 0755 " +
                    shell_word(dir + "/lab") + " && quizgate-admin --dir " +
                    shell_word(dir + "/lab") + " init");
  }
  std::string real = real_path_to_be(dir);
  if (!real.empty()) check_dirs_above(real, group, &found);
  return found.list;
}

std::optional<Finding> build_refusal(const std::string& dir, gid_t group) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (!not_a_lab(dir, group)) return std::nullopt;
  uid_t me = geteuid();
  std::string d = shell_word(dir), who, mend;
  if (st.st_uid != me && st.st_uid != 0) {
    who = "belongs to " + user_name(st.st_uid);
    mend = std::string("build into a directory of your own") +
           (group ? ", a lab (quizgate-admin --dir DIR init)" : "") + " that no one else may write";
  } else if (std::string writers = other_writers(st, me); !writers.empty()) {
    who = writers + " may create, remove and rename files in it";
    mend = "chmod go-w " + d;
  } else {
    return std::nullopt;
  }
  return Finding{0,
                 "not a lab, and " + who +
                     ": it may be a directory put in a lab's place, where others could read or "
                     "replace the key; build writes nothing into it; mend: " +
                     mend,
                 dir};
}

}  // namespace quizgate
