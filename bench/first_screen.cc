// The screens a student waits for, beside a minimal program that clears the screen and
// shows the password prompt:
// - the password screen: quizgate started with no input, which shows it and ends;
// - the first question: quizgate given the user password and nothing more, which checks
//   the entry against the instructor's hash (yescrypt, as quizgate-admin writes it),
//   counts the key, draws the questions, indexes the bank, shows question 1 and ends;
//   and the same with no instructor password set, which leaves the hash out.
// Both for a bank of 200 questions, an old lab's largest, and of 10,000, a large course's.
//
// QUIZGATE_BENCH_BIN, when set, names another quizgate to run (an older build, for figures
// before a change); it must read the same settings file.
#include <benchmark/benchmark.h>
#include <crypt.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "answer_key.h"
#include "atomic_write.h"
#include "bench_options.h"
#include "password_file.h"
#include "question_bank.h"
#include "textfile.h"

extern char** environ;

namespace quizgate {
namespace {

constexpr const char* kUserPassword = "abc123";
constexpr const char* kInstructorPassword = "Pr0f!x";
constexpr int kSizes[] = {200, 10000};

std::string quizgate_bin() {
  const char* other = getenv("QUIZGATE_BENCH_BIN");
  return other != nullptr && *other != '\0' ? other : QUIZGATE_BIN;
}

void write_or_abort(const std::string& path, const std::string& bytes) {
  std::string err;
  if (!replace_file(path, bytes, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    abort();
  }
}

// The settings the runs read: with hash, the instructor's password hashed as quizgate-admin
// hashes it, so that the first question's figure holds the check a real lab makes; without,
// none, so that the entry is only compared with the password file.
void use_settings(bool hash) {
  static int written = -1;
  if (written == static_cast<int>(hash)) return;
  std::string text;
  if (hash) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt) == nullptr) abort();
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_r(kInstructorPassword, salt, data.get());
    if (out == nullptr || out[0] == '*') abort();
    text = "instructor_password = " + std::string(out) + "\n";
  }
  std::string conf = QUIZGATE_SETTINGS_FILE;
  mkdir(conf.substr(0, conf.rfind('/')).c_str(), 0755);
  write_or_abort(conf, text);
  written = static_cast<int>(hash);
}

// A test directory of n questions in the layout quizgate-admin build writes, with the
// password file and the input that types the user password.
std::string lab(int n) {
  mkdir(QUIZGATE_BENCH_DIR, 0755);
  std::string dir = std::string(QUIZGATE_BENCH_DIR) + "/first-screen-" + std::to_string(n);
  mkdir(dir.c_str(), 0755);
  std::string bank, key;
  for (int q = 1; q <= n; ++q) {
    bank += "\r\n\r\nQuestion " + std::to_string(q) +
            ": which of these is the right answer?\r\n\r\n1. first\r\n2. second\r\n3. "
            "third\r\n4. fourth\r\n";
    bank.push_back(static_cast<char>(kSeparator));
    key.push_back(static_cast<char>(kAnswerCodes[static_cast<size_t>(q % 4)]));
  }
  write_or_abort(dir + "/" + kQuestionBankFile, bank);
  write_or_abort(dir + "/" + kAnswerKeyFile, key);
  std::string err;
  if (!write_password(dir + "/" + kPasswordFile, password_from(kUserPassword), &err)) abort();
  write_or_abort(dir + "/password", kUserPassword);
  return dir;
}

// Runs program in dir with stdin from in and stdout to out, and waits for it; it must end
// with status 0.
void spawn(const std::string& dir, const std::string& program, const std::string& in,
           const std::string& out = "/dev/null") {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) abort();
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed in %s\n", program.c_str(), dir.c_str());
    abort();
  }
}

// Stops the benchmark unless a run given the password shows question 1: a figure of a
// database error would be no figure of the first question.
void check_first_question(const std::string& dir) {
  spawn(dir, quizgate_bin(), dir + "/password", dir + "/screen");
  std::string shown, err;
  if (!read_file(dir + "/screen", &shown, &err) ||
      shown.find("which of these is the right answer?") == std::string::npos) {
    std::fprintf(stderr, "%s in %s shows no question given the password\n", quizgate_bin().c_str(),
                 dir.c_str());
    abort();
  }
}

void MinimalClearScreen(benchmark::State& state, const std::string& dir) {
  for (auto _ : state) spawn(dir, CLEAR_SCREEN_BIN, "/dev/null");
}

void PasswordScreen(benchmark::State& state, const std::string& dir) {
  use_settings(true);
  std::string bin = quizgate_bin();
  for (auto _ : state) spawn(dir, bin, "/dev/null");
}

void FirstQuestion(benchmark::State& state, const std::string& dir, bool hash) {
  use_settings(hash);
  std::string bin = quizgate_bin();
  for (auto _ : state) spawn(dir, bin, dir + "/password");
}

// Keeps the median of every case (or its only run, without repetitions) while the console
// reporter prints as usual.
class Medians : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (run.error_occurred || (!median && !single)) continue;
      seconds[run.run_name.function_name] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double time(const std::string& name) const {
    auto it = seconds.find(name);
    return it == seconds.end() ? NAN : it->second;
  }
};

// One line of the table: what, the ratio and the two times it comes from.
void ratio(const std::string& what, double figure, double baseline) {
  if (std::isnan(figure) || std::isnan(baseline)) {
    std::printf("| %s | not run | |\n", what.c_str());
    return;
  }
  std::printf("| %s | %.2fx | %s / %s |\n", what.c_str(), figure / baseline,
              shown_seconds(figure).c_str(), shown_seconds(baseline).c_str());
}

void print_table(const Medians& m, bool full) {
  std::printf("\nMedians of this run, each beside its baseline (%ld cores online)%s:\n\n",
              sysconf(_SC_NPROCESSORS_ONLN),
              full ? "" : "; a short run, each case once: --full gives five repetitions");
  std::printf("| what | ratio | figure / baseline |\n|---|---|---|\n");
  double minimal = m.time("MinimalClearScreen");
  for (int n : kSizes) {
    std::string at = "/" + std::to_string(n);
    ratio("the password screen, " + std::to_string(n) + " questions, against the minimal program",
          m.time("PasswordScreen" + at), minimal);
    ratio("the first question, " + std::to_string(n) + " questions, against the minimal program",
          m.time("FirstQuestion" + at), minimal);
    ratio("the same with no instructor hash, against the minimal program",
          m.time("FirstQuestionNoHash" + at), minimal);
  }
  ratio("the first question with no instructor hash, 10000 questions against 200",
        m.time("FirstQuestionNoHash/10000"), m.time("FirstQuestionNoHash/200"));
}

}  // namespace
}  // namespace quizgate

int main(int argc, char** argv) {
  using namespace quizgate;
  bool full = false;
  std::vector<char*> args = benchmark_arguments(argc, argv, &full);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::AddCustomContext("quizgate", quizgate_bin());
  // The cases spawn a process and spend next to no processor time of their own: each runs
  // for as long as its wall-clock time says.
  auto ms = benchmark::kMillisecond;
  std::string first = lab(kSizes[0]);
  benchmark::RegisterBenchmark("MinimalClearScreen", MinimalClearScreen, first)
      ->Unit(ms)
      ->UseRealTime();
  for (int size : kSizes) {
    std::string dir = lab(size);
    std::string at = "/" + std::to_string(size);
    benchmark::RegisterBenchmark(("PasswordScreen" + at).c_str(), PasswordScreen, dir)
        ->Unit(ms)
        ->UseRealTime();
    for (bool hash : {true, false}) {
      use_settings(hash);
      check_first_question(dir);
      benchmark::RegisterBenchmark(((hash ? "FirstQuestion" : "FirstQuestionNoHash") + at).c_str(),
                                   FirstQuestion, dir, hash)
          ->Unit(ms)
          ->UseRealTime();
    }
  }
  Medians medians;
  benchmark::RunSpecifiedBenchmarks(&medians);
  print_table(medians, full);
  benchmark::Shutdown();
  return 0;
}
