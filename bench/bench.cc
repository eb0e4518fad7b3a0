// Each case runs next to its baseline, in one run: the text reader against plain reads as
// cat makes them, the key and bank scans against memchr and plain reads over the same
// bytes, and whole runs of quizgate against cat reading the same two files to /dev/null
// and against a minimal program that clears the screen. At the end a table sets every
// figure beside its baseline as a ratio of the two medians.
//
// QUIZGATE_BENCH_BIN, when set, names another quizgate binary to run in the whole-run
// cases (an older build, for figures before a change); it must read the same settings file.
#include <benchmark/benchmark.h>
#include <crypt.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "answer_key.h"
#include "atomic_write.h"
#include "password_file.h"
#include "question_bank.h"
#include "selection.h"
#include "settings.h"
#include "textfile.h"

extern char** environ;

namespace quizgate {
namespace {

constexpr const char* kUserPassword = "abc123";
constexpr const char* kInstructorPassword = "Pr0f!x";
constexpr int kSizes[] = {15, 200, 10000, 1000000};

std::string quizgate_bin() {
  const char* other = getenv("QUIZGATE_BENCH_BIN");
  return other != nullptr && *other != '\0' ? other : QUIZGATE_BIN;
}

// A lab directory with a generated bank and key of n questions, made once per size.
const std::string& lab(int n) {
  static std::map<int, std::string> labs;
  auto it = labs.find(n);
  if (it != labs.end()) return it->second;
  std::string dir = std::string(QUIZGATE_BENCH_DIR) + "/lab-" + std::to_string(n);
  mkdir(QUIZGATE_BENCH_DIR, 0755);
  mkdir(dir.c_str(), 0755);
  struct stat st {};
  if (stat((dir + "/keys").c_str(), &st) != 0) {
    // Written piece by piece, so that this process stays small.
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
  return labs[n] = dir;
}

std::string path_in(int n, const char* name) {
  return lab(n) + "/" + name;
}

// The instructor's password hashed by the method whose prefix is given: "$y$" (yescrypt,
// what quizgate-admin writes) or "$6$" (SHA-512), made once per method.
const std::string& instructor_hash(const std::string& prefix) {
  static std::map<std::string, std::string> hashes;
  auto it = hashes.find(prefix);
  if (it != hashes.end()) return it->second;
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn(prefix.c_str(), 0, nullptr, 0, salt, sizeof salt) == nullptr) abort();
  auto data = std::make_unique<crypt_data>();
  const char* out = crypt_r(kInstructorPassword, salt, data.get());
  if (out == nullptr || out[0] == '*') abort();
  return hashes[prefix] = out;
}

// Every run checks the entry against the instructor's hash, as in a real lab: the settings
// file the programs read names the hash of the method given.
void use_hash(const std::string& prefix) {
  static std::string written;
  if (written == prefix) return;
  std::string err, conf = QUIZGATE_SETTINGS_FILE;
  mkdir(conf.substr(0, conf.rfind('/')).c_str(), 0755);
  if (!replace_file(conf, "instructor_password = " + instructor_hash(prefix) + "\n", &err))
    abort();
  written = prefix;
}

void set_bytes(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(state.iterations() * bytes);
}

// Reads the file at path as cat does, in page-aligned blocks of 128 KiB, handing each block
// to f; its size.
template <typename F>
std::int64_t read_plainly(const std::string& path, F f) {
  constexpr size_t kBlock = 128 * 1024;
  static char* buf = static_cast<char*>(std::aligned_alloc(4096, kBlock));
  std::int64_t size = 0;
  int fd = open(path.c_str(), O_RDONLY);
  for (ssize_t n; (n = read(fd, buf, kBlock)) > 0; size += n) f(buf, static_cast<size_t>(n));
  close(fd);
  return size;
}

void ReadByTextRules(benchmark::State& state, int n) {
  std::string path = path_in(n, kQuestionBankFile);
  std::int64_t size = 0;
  for (auto _ : state) {
    TextFile f;
    f.open(path);
    size = f.size();
    long sum = 0;
    for (int c = f.read_at(0); c != kEof; c = f.read_next()) sum += c;
    benchmark::DoNotOptimize(sum);
  }
  set_bytes(state, size);
}

void PlainRead(benchmark::State& state, int n) {
  std::string path = path_in(n, kQuestionBankFile);
  std::int64_t size = 0;
  for (auto _ : state)
    size = read_plainly(path, [](const char* p, size_t) { benchmark::DoNotOptimize(p); });
  set_bytes(state, size);
}

void CountEntries(benchmark::State& state, int n) {
  std::string path = path_in(n, kAnswerKeyFile);
  for (auto _ : state) {
    TextFile f;
    f.open(path);
    benchmark::DoNotOptimize(count_entries(f));
  }
  set_bytes(state, n);
}

// memchr for the byte 26 over the key, read as cat reads.
void MemchrKey(benchmark::State& state, int n) {
  std::string path = path_in(n, kAnswerKeyFile);
  for (auto _ : state)
    read_plainly(path, [](const char* p, size_t k) { benchmark::DoNotOptimize(memchr(p, 26, k)); });
  set_bytes(state, n);
}

// Every text's start, as quizgate-admin's check and export index the bank.
void BuildPositions(benchmark::State& state, int n) {
  std::string path = path_in(n, kQuestionBankFile);
  std::vector<std::int64_t> position;
  std::int64_t size = 0;
  for (auto _ : state) {
    TextFile g;
    g.open(path);
    size = g.size();
    if (!build_positions(g, n, &position)) abort();
  }
  set_bytes(state, size);
}

// The starts of 15 questions drawn as a run draws them, the whole bank counted.
void BuildStarts(benchmark::State& state, int n) {
  std::string path = path_in(n, kQuestionBankFile);
  Generator gen = seeded(1);
  Questions quest = draw_questions(gen, n);
  std::array<std::int64_t, kTestLength> starts{};
  std::int64_t size = 0;
  for (auto _ : state) {
    TextFile g;
    g.open(path);
    size = g.size();
    if (!build_positions(g, n, std::span<const std::int64_t>(quest).subspan(1), starts)) abort();
  }
  set_bytes(state, size);
}

// memchr from separator to separator over the bank, read as cat reads.
void MemchrBank(benchmark::State& state, int n) {
  std::string path = path_in(n, kQuestionBankFile);
  std::int64_t size = 0;
  for (auto _ : state) {
    long found = 0;
    size = read_plainly(path, [&](const char* p, size_t k) {
      const char* end = p + k;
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
void ShowQuestion(benchmark::State& state, int n) {
  std::string path = path_in(n, kQuestionBankFile);
  std::vector<std::int64_t> q = {n / 2 + 1}, start(1);
  {
    TextFile g;
    g.open(path);
    if (!build_positions(g, n, q, start)) abort();
  }
  std::int64_t length = 0;
  for (auto _ : state) {
    TextFile again;  // the review opens the bank again
    again.open(path);
    std::string text = question_text(again, start[0]);
    length = static_cast<std::int64_t>(text.size());
    benchmark::DoNotOptimize(text);
  }
  set_bytes(state, length);
}

// The separator count over one largest read block of the bank, already in memory, on the
// given vector path.
void CountByteBlock(benchmark::State& state, CountPath path) {
  TextFile g;
  g.open(path_in(10000, kQuestionBankFile));
  std::string block = g.bytes(0, 256 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(count_byte(block, kSeparator, false, path));
  set_bytes(state, static_cast<std::int64_t>(block.size()));
}

// Runs argv in dir with stdin from in and stdout to /dev/null, and waits for it.
void spawn(const std::string& dir, const std::vector<std::string>& args, const std::string& in) {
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
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) abort();
}

// The peak memory of one run of args in KiB, measured by GNU time: a child spawned from
// here would count this process's own peak.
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

// A whole scripted run: password, 15 answers, the review; the settings name a hash of the
// method given.
void ProcessRun(benchmark::State& state, int n, std::string method) {
  use_hash(method);
  const std::string& dir = lab(n);
  std::string bin = quizgate_bin();
  for (auto _ : state) spawn(dir, {bin}, dir + "/keys");
  state.counters["peak_KiB"] = peak_kib(dir, {bin}, dir + "/keys");
}

void CatFiles(benchmark::State& state, int n) {
  const std::string& dir = lab(n);
  std::vector<std::string> cat = {"/bin/cat", kAnswerKeyFile, kQuestionBankFile};
  for (auto _ : state) spawn(dir, cat, "/dev/null");
  state.counters["peak_KiB"] = peak_kib(dir, cat, "/dev/null");
}

// Start to the first screen: with no input the program shows the password screen and ends.
void FirstScreen(benchmark::State& state) {
  const std::string& dir = lab(15);
  std::string bin = quizgate_bin();
  for (auto _ : state) spawn(dir, {bin}, "/dev/null");
}

void MinimalClearScreen(benchmark::State& state) {
  const std::string& dir = lab(15);
  for (auto _ : state) spawn(dir, {CLEAR_SCREEN_BIN}, "/dev/null");
}

// The instructor check's hash, once per run whatever the bank.
void InstructorCheck(benchmark::State& state, std::string method) {
  Settings s{instructor_hash(method), ""};
  for (auto _ : state) benchmark::DoNotOptimize(is_instructor_password(s, kUserPassword));
}

// Keeps the median of every case (or its only run, without repetitions) while the console
// reporter prints as usual.
class Medians : public benchmark::ConsoleReporter {
 public:
  struct Figure {
    double seconds = NAN;
    double peak_kib = NAN;
  };
  std::map<std::string, Figure> figures;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (run.error_occurred || (!median && !single)) continue;
      Figure& f = figures[run.run_name.str()];
      f.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto peak = run.counters.find("peak_KiB");
      if (peak != run.counters.end()) f.peak_kib = peak->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double time(const std::string& name) const {
    auto it = figures.find(name);
    return it == figures.end() ? NAN : it->second.seconds;
  }
  double peak(const std::string& name) const {
    auto it = figures.find(name);
    return it == figures.end() ? NAN : it->second.peak_kib;
  }
};

std::string shown(double seconds) {
  char buf[32];
  if (std::isnan(seconds)) return "-";
  if (seconds >= 1e-3)
    snprintf(buf, sizeof buf, "%.3g ms", seconds * 1e3);
  else
    snprintf(buf, sizeof buf, "%.3g us", seconds * 1e6);
  return buf;
}

// One line of the table: what, the ratio and the two times it comes from.
void ratio(const char* what, double figure, double baseline, const std::string& detail = "") {
  std::printf("| %s | %.2fx | %s / %s%s |\n", what, figure / baseline, shown(figure).c_str(),
              shown(baseline).c_str(), detail.c_str());
}

void print_table(const Medians& m) {
  const std::string big = "/1000000";
  std::printf(
      "\nMedians of this run, each beside its baseline (%ld cores online; separator count "
      "on %s):\n\n| what | ratio | figure / baseline |\n|---|---|---|\n",
      sysconf(_SC_NPROCESSORS_ONLN), path_name(best_count_path()));
  ratio("the text reader, bank of 1,000,000 questions, against plain reads",
        m.time("ReadByTextRules" + big), m.time("PlainRead" + big));
  ratio("`count_entries`, 1,000,000 entries, against `memchr`", m.time("CountEntries" + big),
        m.time("MemchrKey" + big));
  ratio("`build_positions` for a run (15 starts), 1,000,000 questions, against plain reads",
        m.time("BuildStarts" + big), m.time("PlainRead" + big));
  ratio("`build_positions`, every start (quizgate-admin), 1,000,000, against `memchr`",
        m.time("BuildPositions" + big), m.time("MemchrBank" + big));
  ratio("showing a question, bank of 1,000,000 against 15", m.time("ShowQuestion" + big),
        m.time("ShowQuestion/15"));
  for (const char* method : {"yescrypt", "sha512"}) {
    std::string run = std::string("ProcessRun/") + method;
    double check = m.time(std::string("InstructorCheck/") + method);
    for (int n : {15, 1000000}) {
      std::string what = "a whole run, " + std::string(n == 15 ? "15" : "1,000,000") +
                         " questions, less the " + method + " check, against `cat`";
      double whole = m.time(run + "/" + std::to_string(n));
      ratio(what.c_str(), whole - check, m.time("CatFiles/" + std::to_string(n)),
            " (" + shown(whole) + " - " + shown(check) + ")");
    }
  }
  ratio("start to the first screen against the minimal program", m.time("FirstScreen"),
        m.time("MinimalClearScreen"));
  for (const char* method : {"yescrypt", "sha512"}) {
    std::string run = std::string("ProcessRun/") + method;
    double small = m.peak(run + "/15"), large = m.peak(run + big);
    std::printf("| peak memory of a run with a %s hash, 1,000,000 questions less 15 | %+.0f KiB "
                "| %.0f KiB / %.0f KiB |\n",
                method, large - small, large, small);
  }
}

void register_all() {
  using benchmark::RegisterBenchmark;
  auto name = [](const char* what, int n) { return std::string(what) + "/" + std::to_string(n); };
  for (int n : kSizes) {
    RegisterBenchmark(name("ReadByTextRules", n).c_str(), ReadByTextRules, n);
    RegisterBenchmark(name("PlainRead", n).c_str(), PlainRead, n);
    RegisterBenchmark(name("CountEntries", n).c_str(), CountEntries, n);
    RegisterBenchmark(name("MemchrKey", n).c_str(), MemchrKey, n);
    RegisterBenchmark(name("BuildStarts", n).c_str(), BuildStarts, n);
    RegisterBenchmark(name("BuildPositions", n).c_str(), BuildPositions, n);
    RegisterBenchmark(name("MemchrBank", n).c_str(), MemchrBank, n);
    RegisterBenchmark(name("ShowQuestion", n).c_str(), ShowQuestion, n);
  }
  std::vector<CountPath> paths = {CountPath::kScalar};
#if defined(__x86_64__)
  paths.push_back(CountPath::kSse2);
  if (__builtin_cpu_supports("avx2")) paths.push_back(CountPath::kAvx2);
#endif
  for (CountPath p : paths)
    RegisterBenchmark((std::string("CountByteBlock/") + path_name(p)).c_str(), CountByteBlock, p);
  // Each whole run right beside cat over the same files.
  for (int n : kSizes) {
    for (const char* method : {"yescrypt", "sha512"})
      RegisterBenchmark(name((std::string("ProcessRun/") + method).c_str(), n).c_str(), ProcessRun,
                        n, std::string(method == std::string("sha512") ? "$6$" : "$y$"))
          ->Unit(benchmark::kMillisecond);
    RegisterBenchmark(name("CatFiles", n).c_str(), CatFiles, n)->Unit(benchmark::kMillisecond);
  }
  RegisterBenchmark("FirstScreen", FirstScreen)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("MinimalClearScreen", MinimalClearScreen)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("InstructorCheck/yescrypt", InstructorCheck, std::string("$y$"))
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("InstructorCheck/sha512", InstructorCheck, std::string("$6$"))
      ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace quizgate

int main(int argc, char** argv) {
  // Five repetitions, medians reported, unless the command line says otherwise.
  std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=5"),
                             const_cast<char*>("--benchmark_report_aggregates_only=true")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::AddCustomContext("separator count", quizgate::path_name(quizgate::best_count_path()));
  quizgate::register_all();
  quizgate::Medians medians;
  benchmark::RunSpecifiedBenchmarks(&medians);
  quizgate::print_table(medians);
  benchmark::Shutdown();
  return 0;
}
