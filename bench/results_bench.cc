// The class's results from an attempt record, beside a plain pass over the same file:
// - quizgate-admin results (the table), --attempts and --questions as whole processes,
//   against wc -l of the record;
// - reading the record and summarising it in the process, against reading it and counting
//   its lines with memchr.
// The records hold 1,000 attempts (and, with --full, 100,000: the figure in bench/README.md) of a
// class of 300 students on one build, each attempt a start and a finish line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "attempt_record.h"
#include "quiz_statistics.h"
#include "results.h"
#include "textfile.h"

extern char** environ;

namespace quizgate {
namespace {

constexpr char kBuild[] = "0123456789ab";

// A lab directory holding a record of n attempts.
std::string record_dir(int n) {
  mkdir(QUIZGATE_BENCH_DIR, 0755);
  std::string dir = std::string(QUIZGATE_BENCH_DIR) + "/record" + std::to_string(n);
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/" + kRecordFile;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return dir;
  std::mt19937 random(42);
  std::string bytes;
  for (int a = 0; a < n; ++a) {
    RecordEvent e;
    e.time = 1798070400 + a * 7;
    e.uid = 2000 + a % 300;
    e.user = "student" + std::to_string(a % 300);
    e.terminal = "/dev/pts/" + std::to_string(a % 40);
    e.pid = 10000 + a;
    e.build = kBuild;
    for (int q = 1; q <= kTestLength; ++q) e.asked[q] = 1 + (a * 7 + q * 13) % 200;
    bytes += record_line(e);
    e.finish = true;
    e.time += 300;
    for (int q = 1; q <= kTestLength; ++q) {
      e.right[q] = static_cast<char>('1' + e.asked[q] % 4);
      e.answers[q] = random() % 3 == 0 ? static_cast<char>('1' + random() % 4) : e.right[q];
      e.score += e.answers[q] == e.right[q];
    }
    bytes += record_line(e);
  }
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return dir;
}

void spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
}

void Results(benchmark::State& state, const char* report) {
  std::string dir = record_dir(static_cast<int>(state.range(0)));
  std::vector<std::string> args = {QUIZGATE_ADMIN_BIN, "--dir", dir, "results", "--build", kBuild};
  if (*report) args.push_back(report);
  for (auto _ : state) spawn(args);
}

void WcLines(benchmark::State& state) {
  std::string dir = record_dir(static_cast<int>(state.range(0)));
  for (auto _ : state) spawn({"/usr/bin/wc", "-l", dir + "/" + kRecordFile});
}

void Summarise(benchmark::State& state) {
  std::string path = record_dir(static_cast<int>(state.range(0))) + "/" + kRecordFile;
  AttemptFilter filter;
  filter.builds = {kBuild};
  for (auto _ : state) {
    std::string bytes;
    read_file(path, &bytes);
    RecordContents record = read_record(bytes);
    benchmark::DoNotOptimize(student_rows(record.attempts, filter));
    benchmark::DoNotOptimize(
        question_stats(chosen_attempts(record.attempts, filter, AttemptChoice::kAll)));
  }
}

void ReadAndCountLines(benchmark::State& state) {
  std::string path = record_dir(static_cast<int>(state.range(0))) + "/" + kRecordFile;
  for (auto _ : state) {
    std::string bytes;
    read_file(path, &bytes);
    std::int64_t lines = 0;
    for (const char *p = bytes.data(), *end = p + bytes.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) !=
         nullptr;
         ++p)
      ++lines;
    benchmark::DoNotOptimize(lines);
  }
}

class Medians : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!run.error_occurred && (median || single))
        seconds[run.run_name.str()] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double time(const std::string& name) const {
    auto it = seconds.find(name);
    return it == seconds.end() ? NAN : it->second;
  }
};

std::string shown(double s) {
  char buf[32];
  if (std::isnan(s)) return "-";
  std::snprintf(buf, sizeof buf, s >= 1 ? "%.3g s" : "%.3g ms", s >= 1 ? s : s * 1e3);
  return buf;
}

void ratio(const std::string& what, double figure, double baseline) {
  if (std::isnan(figure) || std::isnan(baseline))
    return (void)std::printf("| %s | not run | |\n", what.c_str());
  std::printf("| %s | %.2fx | %s / %s |\n", what.c_str(), figure / baseline, shown(figure).c_str(),
              shown(baseline).c_str());
}

}  // namespace
}  // namespace quizgate

int main(int argc, char** argv) {
  using namespace quizgate;
  bool full = false;
  std::vector<char*> args = {argv[0]};
  static char reps[] = "--benchmark_repetitions=5",
              aggregates[] = "--benchmark_report_aggregates_only=true",
              quick[] = "--benchmark_min_time=0.02";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--full")
      full = true;
    else
      args.push_back(argv[i]);
  }
  if (full) {
    args.insert(args.begin() + 1, {reps, aggregates});
  } else {
    args.insert(args.begin() + 1, quick);
  }
  std::vector<int> sizes = full ? std::vector<int>{1000, 100000} : std::vector<int>{1000};
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  for (int size : sizes) {
    benchmark::RegisterBenchmark("Results/table", Results, "")
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Results/attempts", Results, "--attempts")
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Results/questions", Results, "--questions")
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WcLines", WcLines)->Arg(size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Summarise", Summarise)->Arg(size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadAndCountLines", ReadAndCountLines)
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
  }
  Medians m;
  benchmark::RunSpecifiedBenchmarks(&m);
  std::printf("\n| what | ratio | figure / baseline |\n|---|---|---|\n");
  for (int size : sizes) {
    std::string s = "/" + std::to_string(size), attempts = std::to_string(size) + " attempts";
    for (const char* report : {"table", "attempts", "questions"})
      ratio(std::string("`results") + (std::strcmp(report, "table") == 0 ? "" : " --") +
                (std::strcmp(report, "table") == 0 ? "" : report) + "`, " + attempts +
                ", against `wc -l` of the record",
            m.time(std::string("Results/") + report + s), m.time("WcLines" + s));
    ratio("reading and summarising " + attempts +
              " in the process, against reading and "
              "counting the lines",
          m.time("Summarise" + s), m.time("ReadAndCountLines" + s));
  }
  benchmark::Shutdown();
  return 0;
}
