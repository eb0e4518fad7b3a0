// The lab's data files as students, instructors and root meet them, as root with accounts
// of the test's own: marks and pending files that others planted, and the user password
// changed from two places at once.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "answer_key.h"
#include "harness.h"
#include "key_and_bank.h"
#include "key_and_bank_writer.h"
#include "lab_setup.h"
#include "password_file.h"
#include "question_bank.h"
#include "settings_writer.h"
#include "sources.h"
#include "terminal.h"

namespace quizgate {
namespace {

using harness::aiken_test;
using harness::kInstructor;
using harness::kUser;
using harness::shell_quote;
using harness::TempDir;
using harness::Terminal;

constexpr uid_t kNobody = 65534;

// As root: a group and an instructor of the test's own, a setgid copy of quizgate and the
// settings file it reads, and the user nobody as the student.
class LabFiles : public harness::SetgidFixture {
 protected:
  LabFiles() : SetgidFixture("qgfiles") {}

  void SetUp() override {
    SetgidFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    teach_name_ = "qgteach" + std::to_string(getpid());
    int status = -1;
    std::string out = harness::run("useradd -M -N -s /bin/sh " + teach_name_ + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    made_user_ = true;
    teach_ = getpwnam(teach_name_.c_str())->pw_uid;

    // The new test, for pending files.
    TempDir scratch;
    scratch.write("new.txt", aiken_test("New", 20));
    admin_in(scratch.path(), "build new.txt", &status);
    ASSERT_EQ(status, 0);
    new_bank_ = scratch.read(kQuestionBankFile);
    new_key_ = scratch.read(kAnswerKeyFile);
  }

  void TearDown() override {
    if (made_user_) harness::run("userdel " + teach_name_);
  }

  // A lab at dir, made by init and a build of the test "Old", with the user password kUser.
  void make_lab(const std::string& dir) {
    harness::run("rm -rf " + shell_quote(dir));
    std::string err;
    ASSERT_TRUE(init_lab(dir, group_, &err)) << err;
    std::ofstream(dir + "/old.txt") << aiken_test("Old", 15);
    int status = -1;
    std::string said = admin_in(dir, "build old.txt", &status);
    ASSERT_EQ(status, 0) << said;
    ASSERT_TRUE(write_password(dir + "/" + kPasswordFile, password_from(kUser), &err,
                               lab_access(dir, kPasswordFile)))
        << err;
  }

  // quizgate-admin's command line args in dir, run as root (as the user as, where given,
  // from the copy that user reaches); its messages, its status in *status.
  std::string admin_in(const std::string& dir, const std::string& args, int* status,
                       const std::string& as = "") {
    std::string who = as.empty() ? "" : "setpriv --reuid=" + as + " --regid=65534 --clear-groups ";
    return harness::run("cd " + shell_quote(dir) + " && " + who + shell_quote(setgid_.admin()) +
                            " " + args + " 2>&1 >/dev/null",
                        status);
  }

  void write_as(const std::string& path, const std::string& bytes, uid_t owner) {
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  }

  std::string teach_name_, new_bank_, new_key_;
  uid_t teach_ = 0;
  bool made_user_ = false;
};

// The word of the test a reader opens in dir ("Old", "New", ...), as quizgate opens it in a
// lab (through the directory) or elsewhere (by path); "mixed" for a key and a bank of two
// builds, "none" when it cannot be opened.
std::string pair_word(const std::string& dir, bool lab) {
  TextFile key, bank;
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  bool open = lab ? open_key_and_bank_at(fd, &key, &bank) : open_key_and_bank(dir, &key, &bank);
  close(fd);
  if (!open) return "none";
  std::int64_t count = count_entries(key);
  std::vector<std::int64_t> position;
  if (!build_positions(bank, count, &position) || build_positions(bank, count + 2, &position))
    return "mixed";
  std::string first = question_text(bank, position[1]);
  if (first.find("(key " + std::string(1, answer_for(key, 1)) + ")") == std::string::npos)
    return "mixed";
  first.erase(0, first.find_first_not_of("\r\n"));
  return first.substr(0, first.find(' '));
}

// A committed change left in a directory, its mark and its pending files each of an owner:
// what readers take, what check reports and whether a build goes on from it.
TEST_F(LabFiles, AMarkAndPendingFilesCountOnlyFromTheLabsOwnerOrRoot) {
  enum Owner { kTeach, kRoot, kStudent };
  struct Case {
    const char* name;
    bool lab;  // a directory with the setgid bit; else a plain one
    Owner mark, pending;
    const char* read;  // the test readers take
    size_t reported;   // what interrupted_change reports
    bool root_builds, teach_builds;
  };
  const Case cases[] = {
      {"a lab: the instructor's change", true, kTeach, kTeach, "New", 1, false, true},
      {"a lab: root's change", true, kRoot, kRoot, "New", 1, true, true},
      {"a lab: a student's mark and pending files", true, kStudent, kStudent, "Old", 0, true, true},
      {"a lab: the instructor's mark, a student's pending files", true, kTeach, kStudent, "Old", 1,
       false, true},
      {"a lab: a student's mark, the instructor's pending files", true, kStudent, kTeach, "Old", 2,
       true, true},
      {"a plain directory: a student's change", false, kStudent, kStudent, "New", 1, false, false},
      {"a plain directory: the instructor's change", false, kTeach, kTeach, "New", 1, false, true},
  };
  auto uid = [&](Owner o) { return o == kTeach ? teach_ : o == kRoot ? 0 : kNobody; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = tmp_.file("lab");
    harness::run("rm -rf " + shell_quote(dir));
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::ofstream(dir + "/old.txt") << aiken_test("Old", 15);
    std::ofstream(dir + "/third.txt") << aiken_test("Third", 16);
    int status = -1;
    admin_in(dir, "build old.txt", &status);
    harness::run("chown -R " + teach_name_ + " " + shell_quote(dir));
    ASSERT_EQ(chmod(dir.c_str(), c.lab ? 02755 : 0755), 0);
    write_as(dir + "/" + pending_name(kQuestionBankFile), new_bank_, uid(c.pending));
    write_as(dir + "/" + pending_name(kAnswerKeyFile), new_key_, uid(c.pending));
    write_as(dir + "/" + kCommitMark, "system.scr\ntest.cfg\n5\n", uid(c.mark));

    EXPECT_EQ(pair_word(dir, false), c.read);
    if (c.lab) {
      EXPECT_EQ(pair_word(dir, true), c.read);
    }
    EXPECT_EQ(interrupted_change(dir).size(), c.reported);

    std::string said = admin_in(dir, "build third.txt", &status);
    EXPECT_EQ(status == 0, c.root_builds) << said;
    if (!c.root_builds) {
      EXPECT_NE(said.find(std::string(kCommitMark) + " belongs to "), std::string::npos) << said;
      EXPECT_EQ(pair_word(dir, false), c.read);  // a refused build changes nothing
    }
    said = admin_in(dir, "build third.txt", &status, teach_name_);
    EXPECT_EQ(status == 0, c.teach_builds) << said;
    if (c.root_builds || c.teach_builds) {
      EXPECT_EQ(pair_word(dir, false), "Third");
      EXPECT_TRUE(interrupted_change(dir).empty());
      for (const char* name : {kQuestionBankFile, kAnswerKeyFile})
        EXPECT_NE(access((dir + "/" + pending_name(name)).c_str(), F_OK), 0) << name;
    }
  }
}

// A student's directory whose mark names other users' files by path, with pending files
// the student made beside them: root's build there changes only the student's own files.
TEST_F(LabFiles, ABuildAsRootTakesNoMarkOutOfItsDirectory) {
  std::string shared = tmp_.file("shared"), own = tmp_.file("own");
  ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  write_as(shared + "/system.scr", "the instructor's bank", teach_);
  write_as(shared + "/test.cfg", "the instructor's key", teach_);
  write_as(shared + "/.system.scr.pending", "the student's bank", 65534);
  write_as(shared + "/.test.cfg.pending", "the student's key", 65534);
  ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
  std::ofstream(own + "/third.txt") << aiken_test("Third", 16);
  write_as(own + "/" + kCommitMark, shared + "/system.scr\n" + shared + "/test.cfg\n", 65534);
  ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
  int status = -1;
  std::string said = admin_in(own, "build third.txt", &status);
  EXPECT_EQ(status, 0) << said;
  std::string bank, key;
  read_file(shared + "/system.scr", &bank);
  read_file(shared + "/test.cfg", &key);
  EXPECT_EQ(bank, "the instructor's bank");
  EXPECT_EQ(key, "the instructor's key");
  EXPECT_EQ(pair_word(own, false), "Third");
}

// The instructor sets the user password with quizgate-admin while a student's quizgate
// waits at its password screen, then changes it again at that screen: the later change is
// the one that holds, and the file stays the lab's.
TEST_F(LabFiles, AChangeAtTheScreenAfterUserPasswordIsTheOneThatHolds) {
  std::string lab = tmp_.file("lab"), path = lab + "/" + kPasswordFile;
  make_lab(lab);
  ASSERT_EQ(chown(path.c_str(), teach_, static_cast<gid_t>(-1)), 0);  // the instructor's file
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  Terminal t;
  start(t, lab);
  int status = -1;
  std::string said =
      harness::run("printf 'aaa111\\naaa111\\n' | " + shell_quote(QUIZGATE_ADMIN_BIN) + " --dir " +
                       shell_quote(lab) + " user-password 2>&1",
                   &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(read_password(path), password_from("aaa111"));
  t.type(kInstructor);
  ASSERT_TRUE(t.wait_text("Type The New User Password")) << t.last_screen_text();
  t.type("bbb222");
  ASSERT_TRUE(t.wait_text("Verify The Password")) << t.last_screen_text();
  t.type("bbb222");
  EXPECT_EQ(t.wait_exit(), 0) << t.last_screen_text();
  EXPECT_EQ(read_password(path), password_from("bbb222"));
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, teach_);
  EXPECT_EQ(after.st_gid, group_);
  EXPECT_EQ(after.st_mode & 07777, 0660u);
}

// Students who started quizgate before user-password changed the password: each checks
// what they type against the new password.
TEST_F(LabFiles, AWaitingQuizgateChecksThePasswordSetAfterItStarted) {
  std::string lab = tmp_.file("lab");
  make_lab(lab);
  Terminal old_password, new_password;
  start(old_password, lab);
  start(new_password, lab);
  int status = -1;
  harness::run("printf 'ccc333\\nccc333\\n' | " + shell_quote(QUIZGATE_ADMIN_BIN) + " --dir " +
                   shell_quote(lab) + " user-password 2>&1",
               &status);
  ASSERT_EQ(status, 0);
  old_password.type(kUser);
  EXPECT_TRUE(old_password.wait_text("Invalid Password")) << old_password.last_screen_text();
  new_password.type("ccc333");
  EXPECT_TRUE(harness::wait_question(new_password, 1, "Old question"))
      << new_password.last_screen_text();
}

// A password file replaced under its name (a copy put in place, an older tool) while
// quizgate waits: its change at the screen would reach a file no one reads, so it says so
// and leaves the new file alone.
TEST_F(LabFiles, AChangeToAPasswordFileReplacedMeanwhileSaysItWasNotMade) {
  std::string lab = tmp_.file("lab"), path = lab + "/" + kPasswordFile, err;
  make_lab(lab);
  Terminal t;
  start(t, lab);
  ASSERT_TRUE(replace_file(path, password_file_bytes(password_from("ddd444")),
                           *lab_access(lab, kPasswordFile), &err))
      << err;
  t.type(kInstructor);
  ASSERT_TRUE(t.wait_text("Type The New User Password")) << t.last_screen_text();
  t.type("eee555eee555");
  EXPECT_TRUE(
      t.wait_text("The password was not changed: cannot write system.cfg: it was "
                  "replaced meanwhile"))
      << t.last_screen_text();
  t.type("x");
  EXPECT_EQ(t.wait_exit(), 1);
  EXPECT_EQ(read_password(path), password_from("ddd444"));
}

}  // namespace
}  // namespace quizgate
