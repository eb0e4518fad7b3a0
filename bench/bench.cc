// Each case runs next to its baseline: the text reader against a plain read, the key and
// bank scans against memchr over the same bytes, and whole runs of quizgate against cat
// reading the same files and against a minimal program that clears the screen.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "answer_key.h"
#include "password_file.h"
#include "question_bank.h"
#include "settings.h"
#include "atomic_write.h"
#include "textfile.h"

extern char** environ;

namespace quizgate {
namespace {

constexpr const char* kUserPassword = "abc123";

// A lab directory with a generated bank and key of n questions, made once per size.
const std::string& lab(int n) {
  static std::map<int, std::string> labs;
  auto it = labs.find(n);
  if (it != labs.end()) return it->second;
  std::string dir = std::string(QUIZGATE_BENCH_DIR) + "/lab-" + std::to_string(n);
  mkdir(QUIZGATE_BENCH_DIR, 0755);
  mkdir(dir.c_str(), 0755);
  struct stat st {};
  if (stat((dir + "/" + kQuestionBankFile).c_str(), &st) != 0) {
    // Written piece by piece, so that this process stays small: a spawned child's peak
    // memory counts its parent's until it execs.
    FILE* bank = fopen((dir + "/" + kQuestionBankFile).c_str(), "w");
    FILE* key = fopen((dir + "/" + kAnswerKeyFile).c_str(), "w");
    if (!bank || !key) abort();
    for (int q = 1; q <= n; ++q) {
      fprintf(bank,
              "\n\nQuestion %d: which of these is the right answer?\n\n1. first\n2. "
              "second\n3. third\n4. fourth\n%c",
              q, kSeparator);
      fputc(kAnswerCodes[static_cast<size_t>(q % 4)], key);
    }
    if (fclose(bank) != 0 || fclose(key) != 0) abort();
    std::string err;
    Password pas{};
    for (int i = 1; i <= kPasswordLength; ++i) pas[i] = kUserPassword[i - 1];
    if (!write_password(dir + "/" + kPasswordFile, pas, &err)) abort();
    std::string keys = kUserPassword;
    for (int i = 0; i < 15; ++i) keys += "1\n";
    keys += "y";
    for (int i = 0; i < 15; ++i) keys += "\n";
    if (!replace_file(dir + "/keys", keys, &err)) abort();
  }
  // Every run checks the entry against the instructor's hash, as in a real lab.
  static bool settings_written = false;
  if (!settings_written) {
    std::string err;
    std::string conf = QUIZGATE_SETTINGS_FILE;
    mkdir(conf.substr(0, conf.rfind('/')).c_str(), 0755);
    if (!replace_file(conf, "instructor_password = " + hash_password("Pr0f!x", &err) + "\n", &err))
      abort();
    settings_written = true;
  }
  return labs[n] = dir;
}

void set_bytes(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ReadByTextRules(benchmark::State& state) {
  std::string path = lab(static_cast<int>(state.range(0))) + "/" + kQuestionBankFile;
  std::int64_t size = 0;
  for (auto _ : state) {
    TextFile f;
    std::string err;
    f.open(path, &err);
    size = f.size();
    long sum = 0;
    for (int c = f.read_at(0); c != kEof; c = f.read_next()) sum += c;
    benchmark::DoNotOptimize(sum);
  }
  set_bytes(state, size);
}

// Reads the file at path with plain reads of 64 KiB, handing each block to f; its size.
template <typename F>
std::int64_t read_plainly(const std::string& path, F f) {
  static std::string buf(1 << 16, '\0');
  std::int64_t size = 0;
  int fd = open(path.c_str(), O_RDONLY);
  for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0; size += n)
    f(buf.data(), static_cast<size_t>(n));
  close(fd);
  return size;
}

void BM_PlainRead(benchmark::State& state) {
  std::string path = lab(static_cast<int>(state.range(0))) + "/" + kQuestionBankFile;
  std::int64_t size = 0;
  for (auto _ : state)
    size = read_plainly(path, [](const char* p, size_t) { benchmark::DoNotOptimize(p); });
  set_bytes(state, size);
}

void BM_CountEntries(benchmark::State& state) {
  std::string path = lab(static_cast<int>(state.range(0))) + "/" + kAnswerKeyFile;
  for (auto _ : state) {
    TextFile f;
    std::string err;
    f.open(path, &err);
    benchmark::DoNotOptimize(count_entries(f));
  }
  set_bytes(state, state.range(0));
}

// memchr for the byte 26 over the key, read as a plain read would.
void BM_MemchrKey(benchmark::State& state) {
  std::string path = lab(static_cast<int>(state.range(0))) + "/" + kAnswerKeyFile;
  for (auto _ : state)
    read_plainly(path, [](const char* p, size_t n) { benchmark::DoNotOptimize(memchr(p, 26, n)); });
  set_bytes(state, state.range(0));
}

void BM_BuildPositions(benchmark::State& state) {
  auto n = state.range(0);
  std::string path = lab(static_cast<int>(n)) + "/" + kQuestionBankFile;
  std::vector<std::int64_t> position;
  std::int64_t size = 0;
  for (auto _ : state) {
    TextFile g;
    std::string err;
    g.open(path, &err);
    size = g.size();
    if (!build_positions(g, n, &position)) abort();
  }
  set_bytes(state, size);
}

// memchr from separator to separator over the bank, read as a plain read would.
void BM_MemchrBank(benchmark::State& state) {
  std::string path = lab(static_cast<int>(state.range(0))) + "/" + kQuestionBankFile;
  std::int64_t size = 0;
  for (auto _ : state) {
    long found = 0;
    size = read_plainly(path, [&](const char* p, size_t n) {
      const char* end = p + n;
      for (; (p = static_cast<const char*>(memchr(p, kSeparator, static_cast<size_t>(end - p))));
           ++p)
        ++found;
    });
    benchmark::DoNotOptimize(found);
  }
  set_bytes(state, size);
}

// One question from the middle of the bank, opened and indexed once: its cost should not
// depend on the bank's size.
void BM_ShowQuestion(benchmark::State& state) {
  auto n = state.range(0);
  std::string path = lab(static_cast<int>(n)) + "/" + kQuestionBankFile;
  TextFile g;
  std::string err;
  g.open(path, &err);
  std::vector<std::int64_t> position;
  if (!build_positions(g, n, &position)) abort();
  std::int64_t q = n / 2 + 1, length = 0;
  for (auto _ : state) {
    TextFile again;  // the review opens the bank again
    again.open(path, &err);
    std::string text = question_text(again, position[static_cast<size_t>(q)]);
    length = static_cast<std::int64_t>(text.size());
    benchmark::DoNotOptimize(text);
  }
  set_bytes(state, length);
}

// Runs argv in dir with stdin and stdout redirected; its peak memory in KiB.
long spawn(const std::string& dir, const std::vector<std::string>& args, const std::string& in) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::string old = getcwd(nullptr, 0);
  if (chdir(dir.c_str()) != 0) abort();
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) abort();
  if (chdir(old.c_str()) != 0) abort();
  posix_spawn_file_actions_destroy(&fa);
  int status;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) abort();
  return ru.ru_maxrss;
}

// The peak memory of one run of args, measured by GNU time: a child spawned from here
// would count this process's own peak.
double peak_kib(const std::string& dir, std::vector<std::string> args, const std::string& in) {
  std::string out = dir + "/peak";
  args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", out});
  spawn(dir, args, in);
  FILE* f = fopen(out.c_str(), "r");
  long kib = -1;
  if (f == nullptr || fscanf(f, "%ld", &kib) != 1) abort();
  fclose(f);
  return static_cast<double>(kib);
}

void BM_ProcessRun(benchmark::State& state) {
  const std::string& dir = lab(static_cast<int>(state.range(0)));
  for (auto _ : state) spawn(dir, {QUIZGATE_BIN}, dir + "/keys");
  state.counters["peak_KiB"] = peak_kib(dir, {QUIZGATE_BIN}, dir + "/keys");
}

void BM_CatFiles(benchmark::State& state) {
  const std::string& dir = lab(static_cast<int>(state.range(0)));
  std::vector<std::string> cat = {"/bin/cat", kAnswerKeyFile, kQuestionBankFile};
  for (auto _ : state) spawn(dir, cat, "/dev/null");
  state.counters["peak_KiB"] = peak_kib(dir, cat, "/dev/null");
}

// Start to the first screen: with no input the program shows the password screen and ends.
void BM_FirstScreen(benchmark::State& state) {
  const std::string& dir = lab(15);
  for (auto _ : state) spawn(dir, {QUIZGATE_BIN}, "/dev/null");
}

void BM_MinimalClearScreen(benchmark::State& state) {
  const std::string& dir = lab(15);
  for (auto _ : state) spawn(dir, {CLEAR_SCREEN_BIN}, "/dev/null");
}

// The instructor check's hash, once per run whatever the bank.
void BM_InstructorCheck(benchmark::State& state) {
  std::string err;
  Settings s{hash_password("Pr0f!x", &err), ""};
  for (auto _ : state) benchmark::DoNotOptimize(is_instructor_password(s, "abc123"));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {15, 200, 10000, 1000000}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ReadByTextRules)->Apply(sizes);
BENCHMARK(BM_PlainRead)->Apply(sizes);
BENCHMARK(BM_CountEntries)->Apply(sizes);
BENCHMARK(BM_MemchrKey)->Apply(sizes);
BENCHMARK(BM_BuildPositions)->Apply(sizes);
BENCHMARK(BM_MemchrBank)->Apply(sizes);
BENCHMARK(BM_ShowQuestion)->Apply(sizes);
BENCHMARK(BM_ProcessRun)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatFiles)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalClearScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstructorCheck)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quizgate

BENCHMARK_MAIN();
