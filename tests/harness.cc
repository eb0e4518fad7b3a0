/*
 * Sets up what the tests run the quiz programs against: question banks, answer keys, passwords,
 * settings files and a setgid copy of the program, and reads question numbers and keys off the
 * screen. Functions that return a string give the reason for a failure, or an empty string on
 * success; those that return bool put the reason in *err. The setgid part needs root: SetUp has
 * make create the group, the copies and the settings, and start then runs the program as nobody.
 * Destructors remove the group and the settings directories, but only those that make recorded as
 * its own.
 */
#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <regex>

#include "answer_key.h"
#include "key_and_bank_writer.h"
#include "password_file.h"
#include "question_bank.h"
#include "settings_writer.h"
#include "text.h"

namespace quizgate::harness {

std::string cd_into(const TempDir& dir) {
  return "cd " + shell_quote(dir.path()) + " && ";
}

// exec puts the program in the shell's place, so that signals and the exit status are the
// program's own.
std::string quizgate_in(const TempDir& dir, const std::string& program) {
  return cd_into(dir) + "exec " + shell_quote(program);
}

std::string bank_of(int n, const std::function<std::string(int)>& text) {
  std::string bank;
  // The separator ends each question, the last one too.
  for (int q = 1; q <= n; ++q) bank += text(q) + static_cast<char>(kSeparator);
  return bank;
}

// Answers count from 1: answer 1 takes kAnswerCodes[0]. An answer of 0 would become a huge index.
// The key holds one byte for each question.
std::string key_of(int n, const std::function<int(int)>& answer) {
  std::string key;
  for (int q = 1; q <= n; ++q)
    key.push_back(static_cast<char>(kAnswerCodes[static_cast<size_t>(answer(q) - 1)]));
  return key;
}

bool build_pair(const std::string& dir, const std::string& bank, const std::string& key,
                std::optional<FileAccess> access, std::string* err) {
  KeyAndBankWriter writer;
  if (!writer.start(dir, access, err)) return false;
  writer.add_bank(bank);
  writer.add_key(key);
  return writer.commit(err);
}

// The bytes go straight to the files, without KeyAndBankWriter, so a test may pass a bank and key
// that do not match. A failed ASSERT leaves only this function, not the calling test.
void write_lab(const TempDir& dir, const std::string& bank, const std::string& key) {
  dir.write(kQuestionBankFile, bank);
  dir.write(kAnswerKeyFile, key);
  std::string err;
  ASSERT_TRUE(write_password(dir.file(kPasswordFile), password_from(kUser), &err)) << err;
}

int key_on_screen(const Screen& s) {
  std::smatch m;
  // The match refers to positions in this string, so it needs a named copy that lives as long as
  // m. Without a key on the screen the result is 0.
  std::string text = s.text();
  if (!std::regex_search(text, m, std::regex("\\(key (\\d)\\)"))) return 0;
  return m[1].str()[0] - '0';
}

bool wait_question(Terminal& t, int n, std::string_view also) {
  std::string heading = " Question #" + std::to_string(n);
  return t.wait_for([&](const Screen& s) {
    // The whole row is compared, so that waiting for question 1 is not satisfied by question 10.
    return s.row(1) == heading && s.contains("\nChoose the answer:\nYour choice is answer #") &&
           s.contains(also);
  });
}

int temporaries(const TempDir& dir) {
  // When nothing matches, grep prints 0 but exits with 1; "|| true" hides that status, and stoi
  // still gets its number.
  return std::stoi(run("ls -A " + shell_quote(dir.path()) + " | grep -c tmp- || true"));
}

// Each run of other characters becomes one underscore, with none at either end: "Code page:
// (none)" gives Code_page_none. Descriptions that differ only in punctuation get the same name.
std::string test_name(std::string_view description) {
  std::string name;
  for (char c : description) {
    // A char may be negative, and isalnum is defined only for unsigned char values and EOF.
    if (std::isalnum(static_cast<unsigned char>(c)))
      name.push_back(c);
    else if (!name.empty() && name.back() != '_')
      name.push_back('_');
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

bool write_codepage_settings(std::string* err) {
  std::string conf =
      "code_page = CP866\ninstructor_password = " + hash_password(kInstructor, err) + "\n";
  // The path is fixed when the tests are built, so test processes running at once share it. The
  // lock makes them write in turn; its file is left in place.
  int lock = open(CODEPAGE_SETTINGS_FILE ".lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    *err = error_text("cannot lock", CODEPAGE_SETTINGS_FILE ".lock");
    if (lock >= 0) close(lock);
    return false;
  }
  bool written = replace_file(CODEPAGE_SETTINGS_FILE, conf, err);
  // Closing the descriptor releases the lock, so this has to come after the file is replaced.
  close(lock);
  return written;
}

ReachableDir::~ReachableDir() {
  // path_ is set only once make has accepted the directory, so one that it refused is not deleted.
  if (!path_.empty()) run("rm -rf " + shell_quote(path_));
}

std::string ReachableDir::make(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return error_text("cannot make", path);
  // Its path is known to every user, who may have made it first.
  struct stat st {};
  // lstat looks at a symbolic link itself, so a link to a directory is refused too.
  if (lstat(path.c_str(), &st) != 0) return error_text("cannot read", path);
  if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0)
    return path + " is there, and is not a directory of root's closed to others' writes: remove it";
  // The umask cuts the mode given to mkdir: under 077 the directory would be 0700, and nobody
  // could not enter it.
  if (chmod(path.c_str(), 0755) != 0) return error_text("cannot change the mode of", path);
  path_ = path;
  return "";
}

namespace {

std::string directory_of(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

}  // namespace

// The directory goes when dir is destroyed, so dir must outlive the programs that read these
// settings.
std::string write_nobody_settings(ReachableDir* dir) {
  if (std::string why = dir->make(directory_of(NOBODY_SETTINGS_FILE)); !why.empty()) return why;
  std::string err, hash = hash_password(kInstructor, &err);
  // An empty hash means that hashing failed; the file is then not written, and err holds the
  // reason.
  if (hash.empty() || !replace_file(NOBODY_SETTINGS_FILE, "instructor_password = " + hash + "\n",
                                    FileAccess{0644, static_cast<gid_t>(-1)}, &err))
    return err;
  return "";
}

SetgidQuizgate::~SetgidQuizgate() {
  // The flag is set only after groupadd succeeds, so a group that was there before is never
  // deleted.
  if (made_group_) run("groupdel " + group_name_);
}

// Returns made without ADD_FAILURE mean that this machine cannot run the test; those made after it
// are faults. SetUp tells the two apart by HasFailure, so a new return has to keep to this.
std::string SetgidQuizgate::make(const TempDir& tmp, const std::string& prefix) {
  if (geteuid() != 0) return "needs root, to make a group and a setgid program";
  // On a nosuid mount the kernel ignores the setgid bit, and the program would run without its
  // group.
  struct statvfs vfs {};
  if (statvfs(tmp.path().c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOSUID))
    return tmp.path() + " is mounted nosuid";
  // The process id keeps test processes that run at once from asking for the same group.
  group_name_ = prefix + std::to_string(getpid());
  int status = -1;
  std::string out = run("groupadd " + group_name_ + " 2>&1", &status);
  // access is called only after groupadd has failed, and sets the errno tested here. Any other
  // cause is reported as a failure below.
  if (status != 0 && access("/etc/group", W_OK) != 0 && errno == EROFS)
    return "/etc is read-only here, so no group can be made";
  if (status != 0) {
    ADD_FAILURE() << out;
    return "no group: " + out;
  }
  made_group_ = true;
  group_ = getgrnam(group_name_.c_str())->gr_gid;

  // The build tree may be out of the reach of nobody and of the test's other users: the
  // programs are copied into tmp, and the lab build reads its settings from a ReachableDir.
  // quizgate-admin apart from the setgid program: beside it, it would take its group for the
  // labs' (the build tree's takes none).
  std::string err;
  program_ = tmp.file("bin/quizgate");
  admin_ = tmp.file("admin/quizgate-admin");
  // Mode 0711 lets other users pass through tmp to the programs without listing it.
  bool made = chmod(tmp.path().c_str(), 0711) == 0 && mkdir(tmp.file("bin").c_str(), 0755) == 0 &&
              mkdir(tmp.file("admin").c_str(), 0755) == 0;
  run("cp " + shell_quote(QUIZGATE_LAB_BIN) + " " + shell_quote(program_) + " && cp " +
          shell_quote(QUIZGATE_ADMIN_BIN) + " " + shell_quote(admin_),
      &status);
  // chown clears the setgid bit of an executable, so chmod has to come second.
  made = made && status == 0 && chown(program_.c_str(), 0, group_) == 0 &&
         chmod(program_.c_str(), 02755) == 0;
  if (made) err = settings_dir_.make(directory_of(LAB_SETTINGS_FILE));
  // With mode 0640 and this group, nobody cannot read the settings directly; the program can,
  // through its setgid bit.
  made = made && err.empty() &&
         replace_file(LAB_SETTINGS_FILE,
                      "instructor_password = " + hash_password(kInstructor, &err) + "\n",
                      FileAccess{0640, group_}, &err);
  if (!made) {
    ADD_FAILURE() << "cannot make the setgid program and its settings: " << err;
    return "no setgid program";
  }
  // Each test that runs it would otherwise find only that nobody cannot start it.
  run("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " +
          shell_quote("test -x " + shell_quote(program_) + " && test -x " + shell_quote(admin_) +
                      " && test -e " + shell_quote(LAB_SETTINGS_FILE)),
      &status);
  // The settings were tested only for being there, since nobody is not meant to read them.
  if (status != 0) {
    ADD_FAILURE() << "the user nobody cannot reach " << program_ << " or " << LAB_SETTINGS_FILE;
    return "out of the reach of nobody";
  }
  return "";
}

// Clearing the groups drops those inherited from root, so the setgid bit is the program's only way
// to the new group. The command is quoted twice because two shells read it.
std::string SetgidQuizgate::as_nobody_in(const std::string& dir) const {
  return "exec setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " +
         shell_quote("cd " + shell_quote(dir) + " && exec " + shell_quote(program_));
}

void SetgidFixture::SetUp() {
  std::string why = setgid_.make(tmp_, prefix_);
  // A fault of make's ends the test here, as a failure; the test body would meet only its
  // consequences.
  if (!why.empty() && HasFailure()) FAIL() << why;
  // This comes after the check for failures; the other way round, a fault would pass as a skipped
  // test.
  if (!why.empty()) GTEST_SKIP() << why;
  group_name_ = setgid_.group_name();
  group_ = setgid_.group();
  bin_ = setgid_.program();
}

void SetgidFixture::start(Terminal& t, const std::string& dir) {
  t.start(setgid_.as_nobody_in(dir), tmp_.path());
  // Waiting for the prompt means that the program is up before the test types. A failure here ends
  // only this function, so the caller goes on unless it checks.
  ASSERT_TRUE(t.wait_text("Enter Password")) << t.last_screen_text();
}

}  // namespace quizgate::harness
