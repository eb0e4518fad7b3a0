// Where the class's results and the test's answers may be written, as root with an
// instructor of the test's own and the user nobody as a student: files and links a student
// made, the instructor's own, and standard output onto each as the shell opens it.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "attempt_record.h"
#include "harness.h"
#include "record_reader.h"
#include "sources.h"

namespace quizgate {
namespace {

using harness::shell_quote;

constexpr uid_t kStudent = 65534;  // nobody

// A line of the record: ann's finished attempt.
std::string ann_line() {
  RecordEvent e;
  e.finish = true;
  e.time = 1798070400;
  e.uid = 1001;
  e.user = "ann";
  e.pid = 7;
  e.build = "b1";
  for (int n = 1; n <= kTestLength; ++n) {
    e.asked[n] = n;
    e.right[n] = '1';
    e.answers[n] = '1';
  }
  e.score = kTestLength;
  return record_line(e);
}

class ReportOutput : public harness::SetgidFixture {
 protected:
  ReportOutput() : SetgidFixture("qgreport") {}

  void SetUp() override {
    SetgidFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    teach_name_ = "qgrep" + std::to_string(getpid());
    int status = -1;
    std::string said = harness::run("useradd -M -N -s /bin/sh " + teach_name_ + " 2>&1", &status);
    ASSERT_EQ(status, 0) << said;
    made_user_ = true;
    teach_ = getpwnam(teach_name_.c_str())->pw_uid;
    // The instructor's lab: a test and a record of ann's attempt.
    lab_ = tmp_.file("lab");
    ASSERT_EQ(mkdir(lab_.c_str(), 0700), 0);
    std::ofstream(lab_ + "/t.txt") << harness::aiken_test("Old", 15);
    said = harness::run(
        "cd " + shell_quote(lab_) + " && " + shell_quote(setgid_.admin()) + " build t.txt 2>&1",
        &status);
    ASSERT_EQ(status, 0) << said;
    std::ofstream(lab_ + "/" + kRecordFile) << ann_line();
    harness::run("chown -R " + teach_name_ + " " + shell_quote(lab_));
  }

  void TearDown() override {
    if (made_user_) harness::run("userdel " + teach_name_);
  }

  // A directory of owner's with mode.
  std::string directory(const std::string& name, uid_t owner, mode_t mode) {
    std::string d = tmp_.file(name);
    EXPECT_EQ(mkdir(d.c_str(), mode), 0) << d;
    EXPECT_EQ(chown(d.c_str(), owner, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(chmod(d.c_str(), mode), 0);
    return d;
  }

  // A file of owner's with mode and bytes.
  static void file(const std::string& path, uid_t owner, mode_t mode, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
  }

  // The shell command line run as the instructor (umask 022, as a login's), in the lab; its
  // messages, its exit status in *status.
  std::string as_instructor(const std::string& command, int* status) {
    return harness::run("setpriv --reuid=" + teach_name_ + " --regid=65534 --clear-groups sh -c " +
                            shell_quote("umask 022; cd " + shell_quote(lab_) + " && " + command),
                        status);
  }

  std::string admin() const { return shell_quote(setgid_.admin()); }

  std::string teach_name_, lab_;
  uid_t teach_ = 0;
  bool made_user_ = false;
};

// The mode a message claims, "(mode NNNN)", or -1 where it claims none.
int claimed_mode(const std::string& said) {
  std::smatch m;
  if (!std::regex_search(said, m, std::regex("mode ([0-7]{4})"))) return -1;
  return std::stoi(m[1], nullptr, 8);
}

// Every place a report may be asked to go, for each way of writing it: what is refused
// leaves the file as it was, byte for byte, and a mode a message names is the file's.
TEST_F(ReportOutput, OnlyIntoAFileOfTheInstructorsThatNoOneElseMayOpen) {
  enum Place {
    kStudentsFile,       // a 0666 file of the student's, empty, in the student's 0755 home
    kStudentsInOurs,     // a 0666 file of the student's in the instructor's 0755 directory
    kOwn0644,            // the instructor's own file that others may read, with data
    kNew,                // a name that holds no file yet, in the instructor's directory
    kStudentsLink,       // the student's link, in a sticky directory, to a new name of ours
    kFifo,               // the instructor's FIFO
    kOwnInStudentsHome,  // the instructor's own 0600 file, in the student's home
    kNewHeldOpen,        // a new file of ours that another reader opened first
  };
  struct Case {
    const char* name;
    Place place;
    const char* command;  // %: the path; "results --html %", "results > %", ...
    bool ok;
    const char* says;
  };
  const Case cases[] = {
      {"--html: the student's file in the student's home", kStudentsFile, "results --html %", false,
       "it is nobody's file"},
      {"--html: the student's file in the instructor's directory", kStudentsInOurs,
       "results --html %", false, "it is nobody's file"},
      {"--html: the instructor's own 0644 file is replaced by a private one", kOwn0644,
       "results --html %", true, "for you alone to read (mode 0600)"},
      {"--html: a new file", kNew, "results --html %", true, "for you alone to read (mode 0600)"},
      {"--html: a link the student planted", kStudentsLink, "results --html %", false,
       "a symbolic link that another user owns"},
      {"--html: a FIFO", kFifo, "results --html %", false, "not a regular file"},
      {"--html: the instructor's file in the student's home", kOwnInStudentsHome,
       "results --html %", false, "never rewritten in place"},
      {"> the student's file", kStudentsFile, "results > %", false, "it is nobody's file"},
      {"--csv > the student's file", kStudentsFile, "results --csv > %", false,
       "it is nobody's file"},
      {">> the instructor's own 0644 file", kOwn0644, "results --attempts >> %", false,
       "others may open it (mode 0644)"},
      {"> a new file the shell makes", kNew, "results --attempts > %", true,
       "made for you alone to read (mode 0600)"},
      {"> a new file another reader holds open", kNewHeldOpen, "results > %", false,
       "another process holds it open"},
      {"export > the student's file", kStudentsFile, "export > %", false, "it is nobody's file"},
      {"export > a new file", kNew, "export > %", true, "made for you alone to read (mode 0600)"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string n = std::to_string(row++);
    std::string home = directory("home" + n, kStudent, 0755);
    std::string ours = directory("ours" + n, teach_, 0755);
    std::string target = ours + "/report", opener;
    switch (c.place) {
      case kStudentsFile:
        target = home + "/report";
        file(target, kStudent, 0666, "");
        break;
      case kStudentsInOurs:
        file(target, kStudent, 0666, "ann's notes");
        break;
      case kOwn0644:
        file(target, teach_, 0644, "last week's");
        break;
      case kNew:
        break;
      case kStudentsLink: {
        std::string sticky = directory("sticky" + n, 0, 01777);
        ASSERT_EQ(symlink(target.c_str(), (sticky + "/report").c_str()), 0);
        ASSERT_EQ(lchown((sticky + "/report").c_str(), kStudent, static_cast<gid_t>(-1)), 0);
        target = sticky + "/report";
        break;
      }
      case kFifo:
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
        ASSERT_EQ(chown(target.c_str(), teach_, static_cast<gid_t>(-1)), 0);
        break;
      case kOwnInStudentsHome:
        target = home + "/report";
        file(target, teach_, 0600, "the instructor's");
        break;
      case kNewHeldOpen:
        opener = ": > " + shell_quote(target) + " && exec 3< " + shell_quote(target) + " && ";
        break;
    }
    struct stat before {};
    bool existed = lstat(target.c_str(), &before) == 0;
    std::string old_bytes;
    if (existed && S_ISREG(before.st_mode)) read_file(target, &old_bytes);
    std::string command = c.command;
    command.replace(command.find('%'), 1, shell_quote(target));
    int status = -1;
    std::string said = as_instructor(opener + "{ " + admin() + " " + command + "; } 2>&1", &status);
    EXPECT_EQ(status, c.ok ? 0 : 1) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    struct stat st {};
    bool exists = stat(target.c_str(), &st) == 0;
    if (c.ok) {
      ASSERT_TRUE(exists);
      EXPECT_EQ(st.st_uid, teach_);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_GT(st.st_size, 0);
    } else if (existed && S_ISREG(before.st_mode)) {
      std::string bytes;
      read_file(target, &bytes);
      EXPECT_EQ(bytes, old_bytes);  // no byte reached it
      EXPECT_EQ(st.st_ino, before.st_ino);
      EXPECT_EQ(st.st_uid, before.st_uid);
    } else {
      EXPECT_TRUE(!exists || st.st_size == 0);  // a link's target, a FIFO, the shell's new file
    }
    if (int claimed = claimed_mode(said); claimed >= 0 && exists) {
      EXPECT_EQ(static_cast<mode_t>(claimed), st.st_mode & 07777) << said;
    }
  }
}

}  // namespace
}  // namespace quizgate
