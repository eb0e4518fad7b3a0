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

// As root: a group of the test's own and a setgid copy of the lab build of quizgate, with the
// settings file it reads root's and the group's alone, as the package has them; the user
// nobody is the student. The group is removed with the object.
class SetgidQuizgate {
 public:
  SetgidQuizgate() = default;
  ~SetgidQuizgate();
  SetgidQuizgate(const SetgidQuizgate&) = delete;
  SetgidQuizgate& operator=(const SetgidQuizgate&) = delete;

  // Makes them in tmp (mode 0711, so that nobody may pass), the group named prefix and the
  // process id. Empty when it is done; else why it cannot be done here (not root, a nosuid
  // mount, a read-only /etc, a build tree out of nobody's reach), for the caller to skip
  // with. Any other fault fails the test.
  std::string make(const TempDir& tmp, const std::string& prefix);

  gid_t group() const { return group_; }
  const std::string& group_name() const { return group_name_; }
  const std::string& program() const { return program_; }

  // A command line that runs the program as nobody in dir.
  std::string as_nobody_in(const std::string& dir) const;

 private:
  std::string group_name_, program_;
  gid_t group_ = 0;
  bool made_group_ = false;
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
