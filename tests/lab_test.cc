// Labs: which directories quizgate takes for one, how init and the writes set their modes,
// what check finds, and, as root, a setgid quizgate that a student runs in a lab and in a
// directory of their own.
#include "lab.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>

#include "answer_key.h"
#include "harness.h"
#include "key_and_bank.h"
#include "key_and_bank_writer.h"
#include "lab_audit.h"
#include "lab_setup.h"
#include "password_file.h"
#include "question_bank.h"
#include "settings.h"
#include "settings_writer.h"
#include "sources.h"
#include "terminal.h"

namespace quizgate {
namespace {

using harness::shell_quote;
using harness::TempDir;
using harness::Terminal;

constexpr uid_t kNobody = 65534;
const std::string kUser = "abc123";
const std::string kInstructor = TEST_INSTRUCTOR_PASSWORD;

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t mode_of(const std::string& path) {
  return stat_of(path).st_mode & 07777;
}

// The bank and the key of a test of n questions, each named by word and its number, with
// the right answer 1.
void test_of(const std::string& word, int n, std::string* bank, std::string* key) {
  bank->clear();
  key->clear();
  for (int q = 1; q <= n; ++q) {
    *bank += "\r\n" + word + " question " + std::to_string(q) +
             "\r\n1) a\r\n2) b\r\n3) c\r\n4) d\r\n" + std::string(1, static_cast<char>(kSeparator));
    key->push_back(static_cast<char>(answer_code('1')));
  }
}

// A test of 20 questions, each naming its number, and the user password, written as
// quizgate-admin writes them into dir.
void make_test(const std::string& dir) {
  std::string bank, key;
  test_of("Lab", 20, &bank, &key);
  std::string err;
  ASSERT_TRUE(write_lab_file(dir, kQuestionBankFile, bank, &err)) << err;
  ASSERT_TRUE(write_lab_file(dir, kAnswerKeyFile, key, &err)) << err;
  ASSERT_TRUE(write_lab_file(dir, kPasswordFile, password_file_bytes(password_from(kUser)), &err))
      << err;
}

// Runs f in a child process as the user nobody, without groups; its exit status.
int as_nobody(const std::function<int()>& f) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(99);
    _exit(f());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(IsLab, OnlyTheGroupsSetgidDirectoryThatTheUserCannotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make directories of other owners";
  const gid_t group = 4242;  // a group nobody is not in
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool lab;
  };
  const Case cases[] = {
      {"a lab", 02751, 0, group, true},
      {"a lab its group may write", 02771, 0, group, true},
      {"a lab others may list", 02755, 0, group, true},
      {"without the setgid bit", 0751, 0, group, false},
      {"of another group", 02751, 0, group + 1, false},
      {"others may write it", 02753, 0, group, false},
      {"the user's own, even unwritable", 02511, kNobody, group, false},
  };
  TempDir tmp;
  chmod(tmp.path().c_str(), 0711);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = tmp.file(c.name);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    int status = as_nobody([&] {
      int fd = open(dir.c_str(), O_PATH | O_DIRECTORY);
      return fd < 0 ? 2 : is_lab(fd, group) ? 1 : 0;
    });
    EXPECT_EQ(status, c.lab ? 1 : 0);
  }
}

TEST(SetgidGroup, OnlyOfAProgramThatExecGivesIt) {
  TempDir tmp;
  struct Case {
    mode_t mode;
    bool setgid;
  };
  for (Case c : {Case{02755, true}, Case{0755, false}, Case{02745, false}, Case{02711, true}}) {
    SCOPED_TRACE(c.mode);
    std::string path = tmp.file("program");
    tmp.write("program", "#!/bin/sh\n");
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    gid_t gid = 0;
    EXPECT_EQ(setgid_group(path, &gid), c.setgid);
    if (c.setgid) {
      EXPECT_EQ(gid, getegid());
    }
  }
  gid_t gid = 0;
  EXPECT_FALSE(setgid_group(tmp.path(), &gid));  // a directory
  EXPECT_FALSE(setgid_group(tmp.file("missing"), &gid));
}

TEST(InitLab, MakesTheDirectoryAndTheInstructorsFilesALab) {
  TempDir tmp;
  const gid_t group = getegid();  // a group the caller may give files to
  std::string err;

  std::string fresh = tmp.file("srv/lab3");  // created with its parent
  ASSERT_TRUE(init_lab(fresh, group, &err)) << err;
  EXPECT_EQ(mode_of(fresh), 02751u);
  EXPECT_EQ(stat_of(fresh).st_gid, group);
  EXPECT_EQ(stat_of(fresh).st_uid, geteuid());

  // An old lab's files, as a copy left them, and a link in place of the key.
  std::string old = tmp.file("old");
  ASSERT_EQ(mkdir(old.c_str(), 0755), 0);
  tmp.write("old/system.cfg", "x");
  tmp.write("old/system.scr", "x");
  tmp.write("elsewhere", "x");
  ASSERT_EQ(symlink(tmp.file("elsewhere").c_str(), (old + "/test.cfg").c_str()), 0);
  chmod((old + "/system.cfg").c_str(), 0644);
  chmod((old + "/system.scr").c_str(), 0606);
  chmod(tmp.file("elsewhere").c_str(), 0644);
  ASSERT_TRUE(init_lab(old, group, &err)) << err;
  EXPECT_EQ(mode_of(old), 02751u);
  EXPECT_EQ(mode_of(old + "/system.cfg"), 0660u);
  EXPECT_EQ(mode_of(old + "/system.scr"), 0640u);
  EXPECT_EQ(mode_of(tmp.file("elsewhere")), 0644u);  // a link is left for check to report
  EXPECT_TRUE(S_ISLNK(stat_of(old + "/test.cfg").st_mode));

  struct Refusal {
    const char* name;
    std::string dir;
    gid_t group;
    const char* message;
  };
  tmp.write("a file", "x");
  symlink(fresh.c_str(), tmp.file("a link").c_str());
  std::vector<Refusal> refusals = {
      {"a file", tmp.file("a file"), group, "not a directory"},
      {"a link to a directory", tmp.file("a link"), group, "symbolic link"},
  };
  if (geteuid() != 0)
    refusals.push_back({"a group the caller is not in", tmp.file("new"), 0, "is not a member"});
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    err.clear();
    EXPECT_FALSE(init_lab(r.dir, r.group, &err));
    EXPECT_NE(err.find(r.message), std::string::npos) << err;
  }
}

TEST(WriteLabFile, LabModesAndGroupWhateverTheUmask) {
  struct Case {
    const char* name;
    mode_t umask;
    bool lab;
    bool exists;  // with mode 0644
    const char* file;
    mode_t expect;
  };
  const Case cases[] = {
      {"a new key in a lab, open umask", 0, true, false, kAnswerKeyFile, 0640},
      {"a new password file in a lab, tight umask", 077, true, false, kPasswordFile, 0660},
      {"an old readable bank in a lab", 022, true, true, kQuestionBankFile, 0640},
      {"a new key elsewhere follows the umask", 077, false, false, kAnswerKeyFile, 0600},
      {"an old key elsewhere keeps its mode", 077, false, true, kAnswerKeyFile, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    if (c.lab) chmod(tmp.path().c_str(), 02700);
    if (c.exists) {
      tmp.write(c.file, "old");
      chmod(tmp.file(c.file).c_str(), 0644);
    }
    mode_t saved = umask(c.umask);
    std::string err;
    bool ok = write_lab_file(tmp.path(), c.file, "new", &err);
    umask(saved);
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(tmp.read(c.file), "new");
    EXPECT_EQ(mode_of(tmp.file(c.file)), c.expect);
    EXPECT_EQ(stat_of(tmp.file(c.file)).st_gid, stat_of(tmp.path()).st_gid);
  }
}

// The findings' texts, one a line, for messages on failure.
std::string joined(const std::vector<Finding>& found) {
  std::string s;
  for (const Finding& f : found) s += f.file + ": " + f.message + "\n";
  return s;
}

// Findings other than those about files the tests own when not run as root.
std::vector<Finding> without_own(std::vector<Finding> found) {
  if (geteuid() == 0) return found;
  std::string me = "belongs to " + std::string(getpwuid(geteuid())->pw_name) + ",";
  std::erase_if(found, [&](const Finding& f) { return f.message.find(me) != std::string::npos; });
  return found;
}

TEST(LabFindings, EachProblemOnceWithTheCommandThatMendsIt) {
  const gid_t group = getegid();
  struct Case {
    const char* name;
    std::function<void(const std::string& lab)> spoil;
    const char* file;  // the name the finding is about, under the lab ("" for the lab)
    const char* message;
    const char* mend;
  };
  auto chmod_in = [](const char* name, mode_t mode) {
    return [=](const std::string& lab) { chmod((lab + "/" + name).c_str(), mode); };
  };
  // The lab's own settings file, as settings writes it, then given mode.
  auto lab_file = [](mode_t mode) {
    return [=](const std::string& lab) {
      std::string err;
      ASSERT_TRUE(write_lab_file(lab, kLabSettingsFile, "language = es\n", &err)) << err;
      chmod((lab + "/" + kLabSettingsFile).c_str(), mode);
    };
  };
  std::vector<Case> cases = {
      {"students may list the lab", chmod_in(".", 02755), "", "every student can list it",
       "chmod 2751 "},
      {"students may create files in it", chmod_in(".", 02753), "",
       "every student can create, remove and rename files in it", "chmod 2751 "},
      {"the group may create files in it", chmod_in(".", 02771), "",
       "the program's group may create", "chmod 2751 "},
      {"students cannot enter it", chmod_in(".", 02750), "", "students cannot enter it",
       "chmod 2751 "},
      {"the group cannot read it", chmod_in(".", 02711), "", "quizgate cannot open the files in it",
       "chmod 2751 "},
      {"no setgid bit: not a lab", chmod_in(".", 0751), "", "not a lab", "quizgate-admin --dir "},
      {"a readable key", chmod_in(kAnswerKeyFile, 0644), kAnswerKeyFile,
       "every student can read it", "chmod 0640 "},
      {"a writable bank", chmod_in(kQuestionBankFile, 0642), kQuestionBankFile,
       "every student can change it", "chmod 0640 "},
      {"a key quizgate cannot read", chmod_in(kAnswerKeyFile, 0600), kAnswerKeyFile,
       "quizgate cannot read it", "chmod 0640 "},
      {"a password file the change cannot write", chmod_in(kPasswordFile, 0640), kPasswordFile,
       "the password change at quizgate's own screen cannot write it", "chmod 0660 "},
      {"a bank the group may change", chmod_in(kQuestionBankFile, 0660), kQuestionBankFile,
       "the program's group may change it", "chmod 0640 "},
      {"a key that is a link",
       [](const std::string& lab) {
         std::string key = lab + "/" + kAnswerKeyFile;
         rename(key.c_str(), (lab + "/key").c_str());
         chmod((lab + "/key").c_str(), 0640);
         symlink("key", key.c_str());
       },
       kAnswerKeyFile, "a symbolic link, which quizgate does not follow",
       "cp --remove-destination"},
      {"the test's source left readable",
       [](const std::string& lab) {
         std::ofstream(lab + "/week3.txt") << "ANSWER: A\n";
         chmod((lab + "/week3.txt").c_str(), 0644);
       },
       "week3.txt", "every student who knows its name can read it", "chmod o-rw "},
      {"a lab settings file students may change", lab_file(0642), kLabSettingsFile,
       "every student can change it", "chmod 0640 "},
      {"a lab settings file the group may change", lab_file(0660), kLabSettingsFile,
       "the program's group may change it", "chmod 0640 "},
      {"a lab settings file that is a link",
       [](const std::string& lab) {
         std::ofstream(lab + "/mine.cfg") << "code_page = CP1252\n";
         chmod((lab + "/mine.cfg").c_str(), 0640);
         symlink("mine.cfg", (lab + "/" + kLabSettingsFile).c_str());
       },
       kLabSettingsFile, "a symbolic link, which quizgate does not follow",
       "cp --remove-destination"},
      {"an open directory in it",
       [](const std::string& lab) {
         mkdir((lab + "/drop").c_str(), 0700);
         chmod((lab + "/drop").c_str(), 0733);
       },
       "drop", "every student who knows its name can create, remove and rename files in it",
       "chmod o-rw "},
  };
  if (geteuid() == 0) {
    cases.push_back({"a key of another group",
                     [](const std::string& lab) {
                       chown((lab + "/" + kAnswerKeyFile).c_str(), static_cast<uid_t>(-1), 4242);
                     },
                     kAnswerKeyFile, "its group is 4242, so quizgate cannot read it", "chgrp "});
    cases.push_back({"a lab settings file of a student's",
                     [&](const std::string& lab) {
                       lab_file(0640)(lab);
                       chown((lab + "/" + kLabSettingsFile).c_str(), kNobody,
                             static_cast<gid_t>(-1));
                     },
                     kLabSettingsFile, "belongs to nobody, neither root nor the lab's instructor",
                     "sudo rm -f "});
    cases.push_back({"a bank that belongs to a student",
                     [](const std::string& lab) {
                       chown((lab + "/" + kQuestionBankFile).c_str(), kNobody,
                             static_cast<gid_t>(-1));
                     },
                     kQuestionBankFile, "belongs to nobody, who is not in group", "sudo rm -f "});
  }
  {
    SCOPED_TRACE("a lab as init and the writes leave it");
    TempDir tmp;
    std::string lab = tmp.file("lab"), err;
    ASSERT_TRUE(init_lab(lab, group, &err)) << err;
    make_test(lab);
    lab_file(0640)(lab);
    std::vector<Finding> found = without_own(lab_findings(lab, tmp.file("none"), group));
    EXPECT_TRUE(found.empty()) << joined(found);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::string lab = tmp.file("lab"), err;
    ASSERT_TRUE(init_lab(lab, group, &err)) << err;
    make_test(lab);
    c.spoil(lab);
    std::vector<Finding> found = without_own(lab_findings(lab, tmp.file("none"), group));
    ASSERT_EQ(found.size(), 1u) << joined(found);
    EXPECT_EQ(found[0].file, *c.file ? lab + "/" + c.file : lab);
    EXPECT_NE(found[0].message.find(c.message), std::string::npos) << found[0].message;
    EXPECT_NE(found[0].message.find("; mend: " + std::string(c.mend)), std::string::npos)
        << found[0].message;
  }
}

TEST(LabFindings, TheSettingsFileIsRootsAndThePrograms) {
  const gid_t group = getegid();
  struct Case {
    const char* name;
    mode_t mode, dir_mode;
    const char* message;  // "" for none
    const char* mend;
  };
  const Case cases[] = {
      {"as the package has it", 0640, 0755, "", ""},
      {"readable by everyone", 0644, 0755, "every user can read the instructor password's hash",
       "sudo chmod 0640 "},
      {"writable by its group", 0660, 0755, "the program's group may change it",
       "sudo chmod 0640 "},
      {"unreadable by its group", 0600, 0755, "quizgate cannot read it", "sudo chmod 0640 "},
      {"in a directory others may write", 0640, 0757,
       "others than root can replace the settings file", "sudo chmod go-w "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::string lab = tmp.file("lab"), conf = tmp.file("etc/quizgate.conf"), err;
    ASSERT_TRUE(init_lab(lab, group, &err)) << err;
    mkdir(tmp.file("etc").c_str(), 0755);
    ASSERT_TRUE(replace_file(conf, "# settings\n", FileAccess{c.mode, group}, &err)) << err;
    chmod(tmp.file("etc").c_str(), c.dir_mode);
    std::vector<Finding> found = without_own(lab_findings(lab, conf, group));
    if (!*c.message) {
      EXPECT_TRUE(found.empty()) << joined(found);
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << joined(found);
    EXPECT_NE(found[0].message.find(c.message), std::string::npos) << found[0].message;
    EXPECT_NE(found[0].message.find("; mend: " + std::string(c.mend)), std::string::npos)
        << found[0].message;
  }
}

// As root: a group of the test's own, a setgid copy of quizgate and a lab, and the user
// nobody as the student.
class SetgidLab : public harness::SetgidFixture {
 protected:
  SetgidLab() : SetgidFixture("qglab") {}

  void SetUp() override {
    SetgidFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string err;
    lab_ = tmp_.file("lab");
    ASSERT_TRUE(init_lab(lab_, group_, &err)) << err;
    make_test(lab_);
  }

  // The real, effective, saved and file-system groups of the running quizgate.
  std::string groups_of_quizgate() {
    std::ifstream status("/proc/" + quizgate_pid() + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("Gid:", 0) == 0) return line.substr(4);
    return "";
  }

  std::string quizgate_pid() {
    // Anchored, so that the shell running pgrep does not match.
    std::string pid = harness::run("pgrep -n -f " + shell_quote("^" + bin_ + "$"));
    return pid.substr(0, pid.find('\n'));
  }

  std::string gids(gid_t r, gid_t e, gid_t s, gid_t f) {
    return "\t" + std::to_string(r) + "\t" + std::to_string(e) + "\t" + std::to_string(s) + "\t" +
           std::to_string(f);
  }

  std::string lab_;
};

TEST_F(SetgidLab, TheStudentTakesTheTestWithTheGroupGoneAndTheOpenFilesOutOfReach) {
  Terminal t;
  start(t, lab_);
  // The lab's files are open, and the program runs as the student alone: no group to get back.
  EXPECT_EQ(groups_of_quizgate(), gids(kNobody, kNobody, kNobody, kNobody));
  std::string fds = "/proc/" + quizgate_pid() + "/fd";
  ASSERT_NE(harness::run("ls -l " + fds).find(kQuestionBankFile), std::string::npos);
  // Nor can the student read them through the process.
  std::string tries;
  for (int fd = 3; fd < 10; ++fd) tries += "cat " + fds + "/" + std::to_string(fd) + "; ";
  std::string out = harness::run("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " +
                                 shell_quote(tries + "ls " + fds) + " 2>&1");
  EXPECT_EQ(out.find("Lab question"), std::string::npos) << out;
  EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
  t.type(kUser);
  ASSERT_TRUE(t.wait_text("Lab question")) << t.last_screen_text();
  t.signal(SIGTERM);
  EXPECT_EQ(t.wait_exit(), 128 + SIGTERM);
}

// fs.suid_dumpable set to value for the scope, and set back after.
class SuidDumpable {
 public:
  explicit SuidDumpable(const char* value) {
    std::ifstream in(kPath);
    std::getline(in, old_);
    ok_ = !old_.empty() && write(value);
  }
  ~SuidDumpable() {
    if (ok_) write(old_);
  }
  SuidDumpable(const SuidDumpable&) = delete;
  SuidDumpable& operator=(const SuidDumpable&) = delete;
  bool ok() const { return ok_; }

 private:
  static bool write(const std::string& value) {
    std::ofstream out(kPath);
    out << value << "\n";
    out.close();
    return !out.fail();
  }
  static constexpr const char* kPath = "/proc/sys/fs/suid_dumpable";
  std::string old_;
  bool ok_ = false;
};

// What a racer got from one start of quizgate: bits of kDescriptor and kMemory.
constexpr int kDescriptor = 1, kMemory = 2;

// Whether the process pid has not yet ended (a zombie has no memory left to read).
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

// Starts program in dir over and over, as the process running it, with nothing to read on its
// input, and from the moment each start is the program until it ends tries to take its
// descriptors (those of files whose names hold secret) and to open its memory. The bits of
// what it got, over all starts.
int race(const std::string& program, const std::string& dir, const std::string& secret,
         int starts) {
  int got = 0;
  for (int i = 0; i < starts; ++i) {
    int exec_pipe[2];
    if (pipe2(exec_pipe, O_CLOEXEC) != 0) return 100;
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(dir.c_str()) != 0) _exit(127);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(exec_pipe[1]);
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    char c;
    while (read(exec_pipe[0], &c, 1) < 0 && errno == EINTR) {
    }
    close(exec_pipe[0]);  // at its end, the child is the program
    std::string proc = "/proc/" + std::to_string(pid);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      for (int fd = 3; fd < 8 && pidfd >= 0; ++fd) {
        int taken = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, fd, 0));
        if (taken < 0) continue;
        char target[PATH_MAX] = {};
        std::string self = "/proc/self/fd/" + std::to_string(taken);
        if (readlink(self.c_str(), target, sizeof target - 1) > 0 && strstr(target, secret.c_str()))
          got |= kDescriptor;
        close(taken);
      }
      int mem = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
      if (mem >= 0) {
        if (alive(pid)) got |= kMemory;
        close(mem);
      }
    }
    if (pidfd >= 0) close(pidfd);
  }
  return got;
}

// With fs.suid_dumpable=1, the kernel makes a setgid program traceable by its user again at
// each change of its effective group: a student who starts quizgate over and over and reads
// it meanwhile must get nothing, in a lab (its files' descriptors) or anywhere else (the
// memory that holds the instructor password's hash).
TEST_F(SetgidLab, NoMomentLetsTheStudentReadItsDescriptorsOrMemory) {
#if defined(__SANITIZE_ADDRESS__)
  // The leak checker makes the program dumpable again at its exit, to trace its own threads:
  // the race is run without it.
  std::string asan_options = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", (asan_options + ":detect_leaks=0").c_str(), 1);
  struct Restore {
    std::string value;
    ~Restore() { setenv("ASAN_OPTIONS", value.c_str(), 1); }
  } restore{asan_options};
#endif
  SuidDumpable dumpable("1");
  if (!dumpable.ok()) GTEST_SKIP() << "fs.suid_dumpable cannot be set here";
  std::string own = tmp_.file("own");
  ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
  ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
  struct Case {
    const char* name;
    std::string dir;
  };
  const Case cases[] = {{"in a lab", lab_}, {"in the student's own directory", own}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int got = as_nobody([&] { return race(bin_, c.dir, lab_, 1000); });
    EXPECT_EQ(got & kDescriptor, 0) << "a descriptor of the lab's files was taken";
    EXPECT_EQ(got & kMemory, 0) << "the process's memory was opened";
    EXPECT_LT(got, 100) << "the racer could not run";
  }
}

// The users of the owner tables: two instructors (members of the lab's group), a student and
// root.
enum class Owner { kInstructor, kCoInstructor, kStudent, kRoot };
constexpr uid_t kInstructorUid = 1, kCoInstructorUid = 2;  // daemon and bin

uid_t uid_of(Owner o) {
  switch (o) {
    case Owner::kInstructor:
      return kInstructorUid;
    case Owner::kCoInstructor:
      return kCoInstructorUid;
    case Owner::kStudent:
      return kNobody;
    case Owner::kRoot:
      return 0;
  }
  return 0;
}

// A lab of the instructor's, with the users of the owner tables.
class LabOwners : public SetgidLab {
 protected:
  void SetUp() override {
    SetgidLab::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* user : {"daemon", "bin"}) {
      int status = -1;
      std::string out =
          harness::run("gpasswd -a " + std::string(user) + " " + group_name_ + " 2>&1", &status);
      ASSERT_EQ(status, 0) << out;
    }
    ASSERT_EQ(chown(lab_.c_str(), kInstructorUid, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(lab_.c_str(), 02751), 0);  // chown clears the setgid bit
  }

  // Finds which are about path.
  static std::vector<Finding> about(const std::vector<Finding>& found, const std::string& path) {
    std::vector<Finding> out;
    for (const Finding& f : found)
      if (f.file == path) out.push_back(f);
    return out;
  }
};

// An entry planted in the lab, by its owner and place: what init (foreign_entries) and check
// (lab_findings) say of it.
TEST_F(LabOwners, EveryEntryOfAnUntrustedOwnerIsReportedWithItsRemoval) {
  enum Kind { kFile, kDirectory, kLink };
  struct Case {
    const char* name;
    const char* place;  // under the lab
    Kind kind;
    Owner owner;
    const char* mend;  // "" for no finding
  };
  const Case cases[] = {
      {"a student's commit mark", kCommitMark, kFile, Owner::kStudent, "sudo rm -f "},
      {"a co-instructor's commit mark", kCommitMark, kFile, Owner::kCoInstructor, "sudo rm -f "},
      {"the instructor's commit mark", kCommitMark, kFile, Owner::kInstructor, ""},
      {"root's commit mark", kCommitMark, kFile, Owner::kRoot, ""},
      {"a student's pending key", ".test.cfg.pending", kFile, Owner::kStudent, "sudo rm -f "},
      {"a student's pending bank", ".system.scr.pending", kFile, Owner::kStudent, "sudo rm -f "},
      {"a student's directory named like a pending bank", ".system.scr.pending", kDirectory,
       Owner::kStudent, "sudo rm -rf "},
      {"a student's link named like a pending key", ".test.cfg.pending", kLink, Owner::kStudent,
       "sudo rm -f "},
      {"a student's file in the instructor's directory in the lab", "notes/answers", kFile,
       Owner::kStudent, "sudo rm -f "},
      {"a student's key", kAnswerKeyFile, kFile, Owner::kStudent, " build SOURCE"},
      {"a student's password file", kPasswordFile, kFile, Owner::kStudent, " user-password"},
      {"a co-instructor's key", kAnswerKeyFile, kFile, Owner::kCoInstructor, ""},
      {"root's bank", kQuestionBankFile, kFile, Owner::kRoot, ""},
  };
  ASSERT_EQ(mkdir((lab_ + "/notes").c_str(), 0750), 0);
  ASSERT_EQ(chown((lab_ + "/notes").c_str(), kInstructorUid, group_), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_test(lab_);
    for (const char* f : {kAnswerKeyFile, kQuestionBankFile, kPasswordFile})
      ASSERT_EQ(chown((lab_ + "/" + f).c_str(), kInstructorUid, group_), 0);
    std::string path = lab_ + "/" + c.place;
    harness::run("rm -rf " + shell_quote(lab_ + "/" + kCommitMark) + " " +
                 shell_quote(lab_ + "/.test.cfg.pending") + " " +
                 shell_quote(lab_ + "/.system.scr.pending") + " " +
                 shell_quote(lab_ + "/notes/answers"));
    if (c.kind == kDirectory) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
      std::ofstream(path + "/inside") << "x";
    } else if (c.kind == kLink) {
      ASSERT_EQ(symlink("/etc/passwd", path.c_str()), 0);
    } else if (struct stat st{}; lstat(path.c_str(), &st) != 0) {
      std::ofstream(path) << "system.scr\ntest.cfg\n";
      chmod(path.c_str(), 0640);
    }
    ASSERT_EQ(lchown(path.c_str(), uid_of(c.owner), group_), 0);
    std::vector<Finding> listed[] = {foreign_entries(lab_, group_),
                                     about(lab_findings(lab_, tmp_.file("none"), group_), path)};
    for (const std::vector<Finding>& found : listed) {
      if (!*c.mend) {
        EXPECT_TRUE(found.empty()) << joined(found);
        continue;
      }
      ASSERT_EQ(found.size(), 1u) << joined(found);
      EXPECT_EQ(found[0].file, path);
      std::string owner = "belongs to " + std::string(getpwuid(uid_of(c.owner))->pw_name) + ",";
      EXPECT_NE(found[0].message.find(owner), std::string::npos) << found[0].message;
      EXPECT_NE(found[0].message.find(c.mend), std::string::npos) << found[0].message;
      EXPECT_NE(found[0].message.find("; mend: sudo rm -"), std::string::npos) << found[0].message;
    }
  }
}

// The mends for each owner of the lab and of its files: none ever gives a file to a student,
// and init refuses a student's directory.
TEST_F(LabOwners, MendsNeverGiveTheLabToAStudent) {
  struct Case {
    Owner dir, file;
    const char* dir_mend;   // about the lab itself; "" for none
    const char* file_mend;  // about its key; "" for none
  };
  const Case cases[] = {
      {Owner::kInstructor, Owner::kInstructor, "", ""},
      {Owner::kInstructor, Owner::kCoInstructor, "", ""},
      {Owner::kInstructor, Owner::kRoot, "", ""},
      {Owner::kInstructor, Owner::kStudent, "", "sudo rm -f "},
      {Owner::kRoot, Owner::kInstructor, "", ""},
      {Owner::kRoot, Owner::kStudent, "", "sudo rm -f "},
      {Owner::kStudent, Owner::kStudent, "sudo chown root ", "sudo rm -f "},
      {Owner::kStudent, Owner::kInstructor, "sudo chown root ", ""},
      {Owner::kStudent, Owner::kRoot, "sudo chown root ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("lab " + std::to_string(uid_of(c.dir)) + ", key " +
                 std::to_string(uid_of(c.file)));
    std::string key = lab_ + "/" + kAnswerKeyFile;
    for (const char* f : {kAnswerKeyFile, kQuestionBankFile, kPasswordFile})
      ASSERT_EQ(chown((lab_ + "/" + f).c_str(),
                      uid_of(c.dir == Owner::kStudent ? Owner::kRoot : c.dir), group_),
                0);
    ASSERT_EQ(chown(key.c_str(), uid_of(c.file), group_), 0);
    chmod(key.c_str(), 0640);
    ASSERT_EQ(chown(lab_.c_str(), uid_of(c.dir), group_), 0);
    ASSERT_EQ(chmod(lab_.c_str(), 02751), 0);
    std::vector<Finding> found = lab_findings(lab_, tmp_.file("none"), group_);
    for (const Finding& f : found)
      EXPECT_EQ(f.message.find("chown nobody"), std::string::npos) << f.message;
    std::vector<Finding> on_dir = about(found, lab_), on_key = about(found, key);
    for (auto [list, mend] : {std::pair{&on_dir, c.dir_mend}, std::pair{&on_key, c.file_mend}}) {
      if (!*mend) {
        EXPECT_TRUE(list->empty()) << joined(*list);
        continue;
      }
      ASSERT_EQ(list->size(), 1u) << joined(found);
      EXPECT_NE((*list)[0].message.find("; mend: " + std::string(mend)), std::string::npos)
          << (*list)[0].message;
    }
    std::string err;
    EXPECT_EQ(init_lab(lab_, group_, &err), c.dir != Owner::kStudent) << err;
    if (c.dir == Owner::kStudent) {
      EXPECT_NE(err.find("belongs to nobody, who is not in group"), std::string::npos) << err;
    }
  }
}

// The directories above a lab: what check says of each, by its mode and owner.
TEST_F(LabOwners, AParentOthersCanRenameTheLabInIsReported) {
  struct Case {
    const char* name;
    mode_t parent_mode;
    Owner parent_owner;
    gid_t parent_group;  // 0: root's
    mode_t grandparent_mode;
    const char* where;  // "parent", "grandparent" or "" for no finding
    const char* message;
    const char* mend;
  };
  const gid_t other = 4242;
  const Case cases[] = {
      {"root's, 0755", 0755, Owner::kRoot, 0, 0755, "", "", ""},
      {"an instructor's, 0755", 0755, Owner::kInstructor, 0, 0755, "", "", ""},
      {"everyone may write it", 0777, Owner::kRoot, 0, 0755, "parent", "every user can rename",
       "sudo chmod o-w "},
      {"sticky and everyone may write it, as /tmp", 01777, Owner::kRoot, 0, 0755, "", "", ""},
      {"another group may write it", 0775, Owner::kRoot, other, 0755, "parent",
       "the members of group 4242 can rename", "sudo chmod g-w "},
      {"root's group may write it", 0775, Owner::kRoot, 0, 0755, "", "", ""},
      {"a student's", 0755, Owner::kStudent, 0, 0755, "parent", "belongs to nobody, who can rename",
       "sudo mv "},
      {"a student's, sticky", 01777, Owner::kStudent, 0, 0755, "parent", "belongs to nobody",
       "sudo mv "},
      {"everyone may write the one above", 0755, Owner::kRoot, 0, 0777, "grandparent",
       "every user can rename", "sudo chmod o-w "},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string grandparent = tmp_.file("case" + std::to_string(++n));
    std::string parent = grandparent + "/p", lab = parent + "/lab", err;
    ASSERT_EQ(mkdir(grandparent.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
    ASSERT_TRUE(init_lab(lab, group_, &err)) << err;
    ASSERT_EQ(chown(parent.c_str(), uid_of(c.parent_owner), c.parent_group), 0);
    ASSERT_EQ(chmod(parent.c_str(), c.parent_mode), 0);
    ASSERT_EQ(chmod(grandparent.c_str(), c.grandparent_mode), 0);
    std::vector<Finding> found = lab_findings(lab, tmp_.file("none"), group_);
    if (!*c.where) {
      EXPECT_TRUE(found.empty()) << joined(found);
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << joined(found);
    EXPECT_EQ(found[0].file, std::string(c.where) == "parent" ? parent : grandparent);
    EXPECT_NE(found[0].message.find(c.message), std::string::npos) << found[0].message;
    EXPECT_NE(found[0].message.find("; mend: " + std::string(c.mend)), std::string::npos)
        << found[0].message;
  }
}

// What build says of its directory on an installed system.
TEST_F(LabOwners, NotALabByGroupSetgidBitAndOwner) {
  struct Case {
    const char* name;
    gid_t group;  // 0: the lab's
    mode_t mode;
    Owner owner;
    const char* message;  // "" for a lab
  };
  const Case cases[] = {
      {"a lab", 0, 02751, Owner::kInstructor, ""},
      {"root's lab", 0, 02751, Owner::kRoot, ""},
      {"without the setgid bit", 0, 0751, Owner::kInstructor, "with the setgid bit"},
      {"of another group", 4242, 02751, Owner::kInstructor, "its group is not"},
      {"a student's, as a student's own put in a lab's place", 0, 02751, Owner::kStudent,
       "belongs to nobody, who is no instructor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chown(lab_.c_str(), uid_of(c.owner), c.group ? c.group : group_), 0);
    ASSERT_EQ(chmod(lab_.c_str(), c.mode), 0);
    std::optional<Finding> f = not_a_lab(lab_, group_);
    if (!*c.message) {
      EXPECT_FALSE(f) << f->message;
      continue;
    }
    ASSERT_TRUE(f);
    EXPECT_EQ(f->file, lab_);
    EXPECT_NE(f->message.find(c.message), std::string::npos) << f->message;
    EXPECT_NE(f->message.find("; mend: quizgate-admin --dir "), std::string::npos) << f->message;
  }
}

// quizgate-admin beside the setgid quizgate, where it finds the labs' group, run as root
// with args; what it says, both streams.
std::string admin_beside(const harness::SetgidQuizgate& setgid, const std::string& args,
                         int* status) {
  std::string admin = setgid.program() + "-admin";
  if (access(admin.c_str(), X_OK) != 0)
    harness::run("cp " + shell_quote(QUIZGATE_ADMIN_BIN) + " " + shell_quote(admin));
  return harness::run(shell_quote(admin) + " " + args + " 2>&1", status);
}

// Every entry under dir with its mode, owner and group, to show that nothing changed.
std::string tree_of(const std::string& dir) {
  return harness::run("find " + shell_quote(dir) + " -printf '%p %m %u:%g\\n' | sort");
}

// A directory shared with others is refused before init changes anything; a lab, even one
// opened to all, is mended.
TEST_F(LabOwners, InitRefusesASharedDirectoryAndChangesNothing) {
  struct Case {
    const char* name;
    mode_t mode;
    gid_t group;          // 0: root's; 1: daemon's, which the user daemon has as its own
    bool lab;             // the lab's group and setgid bit
    const char* refusal;  // "" when init makes it a lab
  };
  const Case cases[] = {
      {"as /tmp: everyone may write it, sticky", 01777, 0, false,
       "every user may create, remove and rename files in it, and it has the sticky bit (mode "
       "1777)"},
      {"everyone may write it", 0777, 0, false, "every user may create"},
      {"sticky only", 01755, 0, false, "it has the sticky bit (mode 1755)"},
      {"a group with another member may write it", 0775, 1, false,
       "the members of group daemon may create"},
      {"root's group may write it", 0775, 0, false, ""},
      {"the instructor's own, 0755", 0755, 0, false, ""},
      {"a lab opened to everyone", 02777, 0, true, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = tmp_.file("shared" + std::to_string(++n));
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    tmp_.write("shared" + std::to_string(n) + "/notes", "a user's file");
    ASSERT_EQ(chown(dir.c_str(), 0, c.lab ? group_ : c.group), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    std::string before = tree_of(dir);
    int status = -1;
    std::string said = admin_beside(setgid_, "--dir " + shell_quote(dir) + " init", &status);
    if (*c.refusal) {
      EXPECT_EQ(status, 1) << said;
      EXPECT_NE(said.find(dir + ": " + c.refusal), std::string::npos) << said;
      EXPECT_NE(said.find("a directory shared with others is no lab, and init leaves it as it is; "
                          "mend: make a directory of the lab's own: install -d -m 0755 " +
                          dir + "/lab"),
                std::string::npos)
          << said;
      EXPECT_EQ(tree_of(dir), before);
    } else {
      EXPECT_EQ(status, 0) << said;
      EXPECT_EQ(mode_of(dir), 02751u);
      EXPECT_EQ(stat_of(dir).st_gid, group_);
    }
  }
}

// What check reports of the directories above a lab, init reports too, and refuses before
// it makes or changes anything; a lab still to be made is judged by what is there above it.
TEST_F(LabOwners, InitRefusesWhatCheckReportsOfTheParents) {
  struct Case {
    const char* name;
    mode_t parent_mode;
    Owner parent_owner;
    const char* below;    // the lab's path under the parent
    const char* message;  // "" where init makes the lab
  };
  const Case cases[] = {
      {"root's, 0755", 0755, Owner::kRoot, "lab", ""},
      {"root's, 0755, the lab still to be made", 0755, Owner::kRoot, "a/b/lab", ""},
      {"a student's", 0755, Owner::kStudent, "lab", "belongs to nobody, who can rename"},
      {"a student's, the lab still to be made", 0755, Owner::kStudent, "a/b/lab",
       "belongs to nobody, who can rename"},
      {"everyone may write it", 0777, Owner::kRoot, "lab", "every user can rename"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string parent = tmp_.file("above" + std::to_string(++n));
    std::string lab = parent + "/" + c.below;
    ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
    if (std::string(c.below) == "lab") {
      ASSERT_EQ(mkdir(lab.c_str(), 0755), 0);
    }
    ASSERT_EQ(chown(parent.c_str(), uid_of(c.parent_owner), 0), 0);
    ASSERT_EQ(chmod(parent.c_str(), c.parent_mode), 0);
    std::string before = tree_of(parent);
    int status = -1;
    std::string said = admin_beside(setgid_, "--dir " + shell_quote(lab) + " init", &status);
    if (!*c.message) {
      EXPECT_EQ(status, 0) << said;
      EXPECT_EQ(mode_of(lab), 02751u);
      continue;
    }
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find(parent + ": " + c.message), std::string::npos) << said;
    EXPECT_NE(said.find("; mend: "), std::string::npos) << said;
    EXPECT_EQ(said.find(" is a lab"), std::string::npos) << said;
    EXPECT_EQ(tree_of(parent), before);
  }
}

// A lab renamed away by a student, with a directory of their own in its place: build writes
// no key there. Only a lab, or a directory of the builder's own (or root's) that no one
// else may write, takes a build.
TEST_F(LabOwners, BuildWritesNothingIntoADirectoryOthersOwnOrMayWrite) {
  tmp_.write("source.txt", harness::aiken_test("New", 15));
  chmod(tmp_.file("source.txt").c_str(), 0644);
  struct Case {
    const char* name;
    Owner owner;
    mode_t mode;
    bool lab;
    const char* refusal;  // "" for a build
  };
  const Case cases[] = {
      {"a student's 0777 directory in the lab's place", Owner::kStudent, 0777, false,
       "not a lab, and belongs to nobody"},
      {"a student's 0755 directory", Owner::kStudent, 0755, false,
       "not a lab, and belongs to nobody"},
      {"root's, that everyone may write", Owner::kRoot, 0777, false,
       "not a lab, and every user may create, remove and rename files in it"},
      {"root's own, 0755", Owner::kRoot, 0755, false, ""},
      {"a lab", Owner::kInstructor, 02751, true, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = tmp_.file("target" + std::to_string(++n));
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), uid_of(c.owner), c.lab ? group_ : 0), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    int status = -1;
    std::string said = admin_beside(
        setgid_, "--dir " + shell_quote(dir) + " build " + shell_quote(tmp_.file("source.txt")),
        &status);
    if (*c.refusal) {
      EXPECT_EQ(status, 1) << said;
      EXPECT_NE(said.find(dir + ": " + c.refusal), std::string::npos) << said;
      EXPECT_NE(said.find("build writes nothing into it; mend: "), std::string::npos) << said;
      EXPECT_EQ(harness::run("ls -A " + shell_quote(dir)), "");
    } else {
      EXPECT_EQ(status, 0) << said;
      EXPECT_EQ(access((dir + "/" + kAnswerKeyFile).c_str(), F_OK), 0);
    }
  }
}

// Takes the test in dir as the student, answering 1 throughout, and the text of every
// question screen, one a line.
std::string questions_asked(Terminal& t) {
  std::string asked;
  for (int n = 1; n <= 15; ++n) {
    std::string heading = " Question #" + std::to_string(n);
    if (!t.wait_for([&](const harness::Screen& s) {
          return s.row(1) == heading && s.contains("Your choice is answer #");
        }))
      return asked + "no question " + std::to_string(n) + ": " + t.last_screen_text();
    std::smatch m;
    std::string text = t.screen().text();
    if (std::regex_search(text, m, std::regex("(\\w+) question \\d+"))) asked += m[1].str() + "\n";
    t.type("1\n");
  }
  return asked;
}

// What a lab's reader takes when a build left its change half done, as quizgate opens the
// pair there: never a key of one build with a bank of another.
TEST_F(SetgidLab, TheLabsPairIsOneBuildsWhateverABuildLeft) {
  struct Case {
    const char* name;
    bool mark;  // a commit mark
    const char* mark_text;
    bool pending_key, pending_bank;
    const char* expect;  // the word of every question asked
  };
  const Case cases[] = {
      {"committed, nothing moved yet", true, "system.scr\ntest.cfg\n", true, true, "New"},
      {"committed, the bank moved", true, "system.scr\ntest.cfg\n", true, false, "New"},
      {"never committed", false, "", true, true, "Lab"},
      {"a mark naming files elsewhere", true, "/tmp/system.scr\n/tmp/test.cfg\n", true, true,
       "Lab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_test(lab_);
    std::string bank, key, err;
    test_of("New", 30, &bank, &key);
    for (const char* f : {".system.scr.pending", ".test.cfg.pending", kCommitMark})
      unlink((lab_ + "/" + f).c_str());
    if (c.pending_bank)
      ASSERT_TRUE(write_lab_file(lab_, ".system.scr.pending", bank, &err)) << err;
    else  // moved into place already
      ASSERT_TRUE(write_lab_file(lab_, kQuestionBankFile, bank, &err)) << err;
    if (c.pending_key) {
      ASSERT_TRUE(write_lab_file(lab_, ".test.cfg.pending", key, &err)) << err;
    }
    if (c.mark) {
      ASSERT_TRUE(write_lab_file(lab_, kCommitMark, c.mark_text, &err)) << err;
    }
    Terminal t;
    start(t, lab_);
    t.type(kUser);
    std::string asked = questions_asked(t);
    std::string all;
    for (int n = 0; n < 15; ++n) all += std::string(c.expect) + "\n";
    EXPECT_EQ(asked, all);
    // Each answer 1 is right in both tests: a key of 20 entries with a bank of 30 would not
    // score all 15 (a question past the 20th has no key entry).
    EXPECT_TRUE(t.wait_text("You have answered 15 questions out of 15 correctly."))
        << t.last_screen_text();
    t.type("n");
    EXPECT_EQ(t.wait_exit(), 0);
  }
}

TEST_F(SetgidLab, ARebuildDuringATestInTheLabChangesNothingOfIt) {
  Terminal t;
  start(t, lab_);
  t.type(kUser);
  ASSERT_TRUE(t.wait_text("Lab question")) << t.last_screen_text();
  std::string bank, key, err;
  test_of("New", 30, &bank, &key);
  KeyAndBankWriter writer;  // as the build writes them
  ASSERT_TRUE(writer.start(lab_, lab_access(lab_, kQuestionBankFile), &err)) << err;
  writer.add_bank(bank);
  writer.add_key(key);
  ASSERT_TRUE(writer.commit(&err)) << err;
  EXPECT_EQ(mode_of(lab_ + "/" + kQuestionBankFile), 0640u);
  EXPECT_EQ(stat_of(lab_ + "/" + kAnswerKeyFile).st_gid, group_);
  std::string asked = questions_asked(t);
  std::string all;
  for (int n = 0; n < 15; ++n) all += "Lab\n";
  EXPECT_EQ(asked, all);
  EXPECT_TRUE(t.wait_text("out of 15 correctly")) << t.last_screen_text();
  t.type("n");
  EXPECT_EQ(t.wait_exit(), 0);
  // The next student takes the new test.
  Terminal next;
  start(next, lab_);
  next.type(kUser);
  EXPECT_TRUE(next.wait_text("New question")) << next.last_screen_text();
}

TEST_F(SetgidLab, LinksToTheLabsFilesOpenNothing) {
  struct Case {
    const char* name;
    std::vector<const char*> linked;  // the lab's files linked into the directory
    bool in_a_lab;                    // the directory is a lab (the instructor's links)
    std::string password;
    const char* expect;
  };
  const Case cases[] = {
      {"the key and the bank in the student's own directory",
       {kAnswerKeyFile, kQuestionBankFile},
       false,
       "mine01",
       "Database error. You have to consult with the instructor."},
      {"the password file in the student's own directory",
       {kPasswordFile},
       false,
       kUser,
       "Invalid Password"},
      {"the key in another lab",
       {kAnswerKeyFile},
       true,
       kUser,
       "Database error. You have to consult with the instructor."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = tmp_.file(c.in_a_lab ? "lab2" : "own"), err;
    harness::run("rm -rf " + shell_quote(dir));
    if (c.in_a_lab) {
      ASSERT_TRUE(init_lab(dir, group_, &err)) << err;
      make_test(dir);
    } else {
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      std::string bank(20, 'x'), key;
      ASSERT_TRUE(write_password(dir + "/" + kPasswordFile, password_from("mine01"), &err));
      ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
    }
    for (const char* name : c.linked) {
      std::string link = dir + "/" + name;
      unlink(link.c_str());
      ASSERT_EQ(symlink((lab_ + "/" + name).c_str(), link.c_str()), 0);
      lchown(link.c_str(), c.in_a_lab ? 0 : kNobody, c.in_a_lab ? 0 : kNobody);
    }
    Terminal t;
    start(t, dir);
    // Given up for good before the terminal is set up, in a lab or not.
    EXPECT_EQ(groups_of_quizgate(), gids(kNobody, kNobody, kNobody, kNobody));
    t.type(c.password);
    EXPECT_TRUE(t.wait_text(c.expect)) << t.last_screen_text();
    t.type("x");
    EXPECT_EQ(t.wait_exit(), 0);
  }
}

TEST_F(SetgidLab, TheInstructorsChangeAtTheStudentsScreenKeepsTheFileTheInstructors) {
  std::string path = lab_ + "/" + kPasswordFile;
  struct stat before = stat_of(path);
  Terminal t;
  start(t, lab_);
  t.type(kInstructor);
  ASSERT_TRUE(t.wait_text("Type The New User Password")) << t.last_screen_text();
  t.type("new1x2");
  ASSERT_TRUE(t.wait_text("Verify The Password")) << t.last_screen_text();
  t.type("new1x2");
  EXPECT_EQ(t.wait_exit(), 0) << t.last_screen_text();
  // Rewritten in place: the same file, its owner, group and mode as before.
  struct stat after = stat_of(path);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, group_);
  EXPECT_EQ(after.st_mode & 07777, 0660u);
  EXPECT_EQ(read_password(path), password_from("new1x2"));
}

// A lab's administrator may turn the instructor's path at quizgate's screen off, since every
// key typed at a student's terminal is the student's to record: the instructor password is then
// an entry like any other.
TEST_F(SetgidLab, TheSettingsTurnTheInstructorsPathAtTheScreenOff) {
  struct Case {
    const char* setting;
    const char* expect;
  };
  const Case cases[] = {
      {"", "Type The New User Password"},
      {"instructor_at_screen = yes\n", "Type The New User Password"},
      {"instructor_at_screen = no\n", "Invalid Password"},
      {"instructor_at_screen = off\n", "Invalid Password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::string err;
    ASSERT_TRUE(
        replace_file(LAB_SETTINGS_FILE,
                     "instructor_password = " + hash_password(kInstructor, &err) + "\n" + c.setting,
                     FileAccess{0640, group_}, &err))
        << err;
    Terminal t;
    start(t, lab_);
    t.type(kInstructor);
    EXPECT_TRUE(t.wait_text(c.expect)) << t.last_screen_text();
    t.signal(SIGTERM);
    t.wait_exit();
    EXPECT_EQ(read_password(lab_ + "/" + kPasswordFile), password_from(kUser));
  }
}

// The setgid program takes the lab's own settings only as its instructor left them; a file a
// student could have written, a link, or one past the bound is passed over, and the settings
// file's hold. Its observable here: the lab turning the instructor's path at the screen off.
TEST_F(SetgidLab, TheLabsOwnFileIsTakenOnlyAsItsInstructorLeftIt) {
  const std::string off = "instructor_at_screen = no\n";
  const std::string path = lab_ + "/" + kLabSettingsFile;
  struct Case {
    const char* name;
    std::function<void()> make;
    bool taken;
  };
  auto write = [&](const std::string& text, mode_t mode, uid_t owner) {
    std::string err;
    ASSERT_TRUE(write_lab_file(lab_, kLabSettingsFile, text, &err)) << err;
    ASSERT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  };
  const Case cases[] = {
      {"none", [&] {}, false},
      {"the instructor's", [&] { write(off, 0640, 0); }, true},
      {"a student's", [&] { write(off, 0640, kNobody); }, false},
      {"one students may write", [&] { write(off, 0642, 0); }, false},
      {"past the bound",
       [&] { write(off + "#" + std::string(kMaxLabSettingsBytes, 'x') + "\n", 0640, 0); }, false},
      {"a link to the instructor's file",
       [&] {
         write(off, 0640, 0);
         ASSERT_EQ(rename(path.c_str(), (lab_ + "/elsewhere.cfg").c_str()), 0);
         ASSERT_EQ(symlink("elsewhere.cfg", path.c_str()), 0);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(path.c_str());
    unlink((lab_ + "/elsewhere.cfg").c_str());
    c.make();
    Terminal t;
    start(t, lab_);
    t.type(kInstructor);
    EXPECT_TRUE(t.wait_text(c.taken ? "Invalid Password" : "Type The New User Password"))
        << t.last_screen_text();
    t.signal(SIGTERM);
    t.wait_exit();
  }
}

}  // namespace
}  // namespace quizgate
