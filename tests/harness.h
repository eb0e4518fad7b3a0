// What the end-to-end tests share beside the terminal: made-up banks and keys written into
// a lab directory, the programs' command lines there, the question screens waited for,
// and the names of table rows as test names.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "atomic_write.h"
#include "terminal.h"

namespace quizgate::harness {

// The user password of the made-up labs, and the instructor's in the build tree's settings.
inline const std::string kUser = "abc123";
inline const std::string kInstructor = TEST_INSTRUCTOR_PASSWORD;

// "cd DIR && ": the start of a shell command line that runs in dir.
std::string cd_into(const TempDir& dir);

// The command line that runs program (quizgate unless another is named) in dir.
std::string quizgate_in(const TempDir& dir, const std::string& program = QUIZGATE_BIN);

// A question bank: text(q) for q = 1..n, each followed by the separator.
std::string bank_of(int n, const std::function<std::string(int)>& text);

// An answer key: the code of answer(q), 1..4, for q = 1..n.
std::string key_of(int n, const std::function<int(int)>& answer);

// Writes bank and key into dir, and the password file holding kUser.
void write_lab(const TempDir& dir, const std::string& bank, const std::string& key);

// Replaces the key and the bank of dir as build does, through the pair's writer, with access
// (a lab's mode and group) where given. False, with err set, when the writer refuses.
bool build_pair(const std::string& dir, const std::string& bank, const std::string& key,
                std::optional<FileAccess> access, std::string* err);

// Writes the settings file of the code page build of quizgate: code_page = CP866 and the
// instructor password's hash. The file is one for every test of the build tree, and tests run
// in parallel: a write of it removes a temporary file it finds beside it as one left by a
// killed write, so writes are taken one at a time under a lock. False, with err set, when it
// cannot be written.
bool write_codepage_settings(std::string* err);

// A directory at a path fixed when the tests are built, under /tmp, for what a program run as
// another user reads: the build tree may be out of that user's reach (a clone under a 0700
// home), this is not. Root's and closed to others' writes, so that no other user can put
// anything in it or replace it; removed, with what it holds, with the object. One test at a
// time may hold a path.
class ReachableDir {
 public:
  ReachableDir() = default;
  ~ReachableDir();
  ReachableDir(const ReachableDir&) = delete;
  ReachableDir& operator=(const ReachableDir&) = delete;

  // As root: makes path (mode 0755), or takes it where it is already a directory of root's
  // closed to others' writes, as a killed test leaves it. Empty when done; else why not (it
  // is another's, a link, or open to others' writes), which the caller fails the test with.
  std::string make(const std::string& path);

 private:
  std::string path_;
};

// As root: writes the settings file of the nobody build of quizgate (QUIZGATE_NOBODY_BIN),
// the instructor password's hash, readable by every user, in a ReachableDir that dir holds
// for as long as the program runs. Empty when done; else why not.
std::string write_nobody_settings(ReachableDir* dir);

// As root: a group of the test's own, a setgid copy of the lab build of quizgate and a copy of
// quizgate-admin, with the settings file the first reads root's and the group's alone, as the
// package has them; the user nobody is the student. Each is laid out where nobody and the
// test's other users reach it, wherever the build tree is. The group and the files are removed
// with the object.
class SetgidQuizgate {
 public:
  SetgidQuizgate() = default;
  ~SetgidQuizgate();
  SetgidQuizgate(const SetgidQuizgate&) = delete;
  SetgidQuizgate& operator=(const SetgidQuizgate&) = delete;

  // Makes them, the programs in tmp (mode 0711, so that nobody may pass), the group named
  // prefix and the process id. Empty when it is done; else why it cannot be done here (not
  // root, a nosuid mount, a read-only /etc), for the caller to skip with. Any other fault
  // fails the test.
  std::string make(const TempDir& tmp, const std::string& prefix);

  gid_t group() const { return group_; }
  const std::string& group_name() const { return group_name_; }
  const std::string& program() const { return program_; }
  // The copy of quizgate-admin, for runs as another user; apart from the program, so that it
  // takes no labs' group, as the build tree's takes none.
  const std::string& admin() const { return admin_; }

  // A command line that runs the program as nobody in dir.
  std::string as_nobody_in(const std::string& dir) const;

 private:
  std::string group_name_, program_, admin_;
  gid_t group_ = 0;
  bool made_group_ = false;
  ReachableDir settings_dir_;
};

// The fixture of the tests that run a SetgidQuizgate, made in a scratch directory of the
// test's own with the group named prefix; the test is skipped where it cannot be made.
class SetgidFixture : public ::testing::Test {
 protected:
  explicit SetgidFixture(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override;

  // quizgate started by nobody in dir, on a terminal of its own, at its password screen.
  void start(Terminal& t, const std::string& dir);

  TempDir tmp_;
  SetgidQuizgate setgid_;
  std::string group_name_, bin_;
  gid_t group_ = 0;

 private:
  std::string prefix_;
};

// The right answer that the question on the screen names as "(key N)", or 0.
int key_on_screen(const Screen& s);

// Waits for the screen of question n ready for an answer, holding also where it is given.
bool wait_question(Terminal& t, int n, std::string_view also = "");

// How many temporary files a write left in dir.
int temporaries(const TempDir& dir);

// A test name made of a row's description: its letters and digits, the rest as "_".
std::string test_name(std::string_view description);

// The name generator of INSTANTIATE_TEST_SUITE_P: the row's name, or the row itself
// where it is a string.
struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    if constexpr (std::is_convertible_v<const Row&, std::string_view>)
      return test_name(info.param);
    else
      return test_name(info.param.name);
  }
};

// A fixture whose tests run once for each row of a table.
template <class Fixture, class Row>
class WithRows : public Fixture, public ::testing::WithParamInterface<Row> {};

}  // namespace quizgate::harness
