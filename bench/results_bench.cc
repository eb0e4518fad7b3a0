// The class's results from an attempt record, beside a plain pass over the same file:
// - quizgate-admin results (the table), --csv, --attempts and --questions as whole
//   processes, against wc -l of the record;
// - reading the record as a stream and summarising it in the process, against reading it
//   a buffer at a time and counting its lines with memchr.
// The records hold 1,000 attempts (with --full, 24,000, the default record limit's worth, and
// 100,000: the figures in bench/README.md) of a class of 300 students on one build, each
// attempt a start and a finish line. bench/README.md's figures are of one CPU (taskset -c 0).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "attempt_record.h"
#include "bench_options.h"
#include "quiz_statistics.h"
#include "record_reader.h"
#include "results.h"
#include "textfile.h"

// POSIX leaves this declaration to the program; both ways of starting a child pass the environment
// on through it.
extern char** environ;

namespace quizgate {
namespace {

// Written into each generated event and asked for again by --build and filter.builds, so the two
// sides must stay the same for the attempts to be chosen.
constexpr char kBuild[] = "0123456789ab";

// A lab directory holding a record of n attempts.
std::string record_dir(int n) {
  mkdir(QUIZGATE_BENCH_DIR, 0755);
  std::string dir = std::string(QUIZGATE_BENCH_DIR) + "/record" + std::to_string(n);
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/" + kRecordFile;
  struct stat st {};
  // A record that is already there is reused, which keeps its making out of later runs. After a
  // change to the events below, the old directory has to be deleted for the change to take effect.
  if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return dir;
  // The fixed seed gives the same answers on every run, so timings of different runs are for the
  // same record.
  std::mt19937 random(42);
  std::string bytes;
  for (int a = 0; a < n; ++a) {
    RecordEvent e;
    // Starts are 7 apart but each finish is 300 after its own start and is written right behind
    // it, so the lines are not in time order: attempt 0 finishes at +300, before the line of
    // attempt 1's start at +7.
    e.time = 1798070400 + a * 7;
    e.uid = 2000 + a % 300;
    e.user = "student" + std::to_string(a % 300);
    e.terminal = "/dev/pts/" + std::to_string(a % 40);
    e.pid = 10000 + a;
    e.build = kBuild;
    // Slots count from 1 and the numbers fall in 1 to 200: attempt 0 asks question 14 in slot 1.
    // As 13 shares no factor with 200, an attempt of up to 200 slots repeats no question.
    for (int q = 1; q <= kTestLength; ++q) e.asked[q] = 1 + (a * 7 + q * 13) % 200;
    // The start line has to be made before the finish fields are filled in; the same event then
    // becomes the finish, so both lines carry the same user, terminal, pid, build and questions.
    bytes += record_line(e);
    e.finish = true;
    e.time += 300;
    for (int q = 1; q <= kTestLength; ++q) {
      // The right answer depends on the question alone, so it is the same in all attempts:
      // question 14 gives 14 % 4 = 2, hence '3'.
      e.right[q] = static_cast<char>('1' + e.asked[q] % 4);
      // One answer in three is drawn at random, and a quarter of those hit the right one anyway,
      // so about three in four answers are right.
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

// Starts args[0] and waits for its end, so that a timed turn covers the whole process. posix_spawn
// does not search PATH, so args[0] must be a path. The argv pointers lead into the strings of
// args, which outlive the call. Only standard output is discarded; errors still reach the
// terminal.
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

// The most memory args held, in bytes, run to its end with its output to /dev/null. The
// kernel counts in a child's peak the pages it shared with this process until its exec, so
// this is called while this process is still small, before the benchmarks fill it (after
// them, 37 MiB of theirs showed as the child's).
std::int64_t held_memory(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // argv is complete before the fork, which leaves the child nothing but system calls until its
  // exec.
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execve(argv[0], argv.data(), environ);
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which exit would run and flush a second time.
    _exit(127);
  }
  struct rusage usage {};
  // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would give the largest of all
  // children waited for so far. If the fork failed, the zeroed usage makes the result 0.
  if (pid > 0) wait4(pid, nullptr, 0, &usage);
  // Linux counts ru_maxrss in KiB: 20480 becomes 20971520 bytes, or 20 MiB.
  return std::int64_t{usage.ru_maxrss} * 1024;
}

// A lab whose record holds n starts of one student that were never finished (a loop of
// starts), and nothing else.
std::string loop_dir(int n) {
  mkdir(QUIZGATE_BENCH_DIR, 0755);
  std::string dir = std::string(QUIZGATE_BENCH_DIR) + "/loop" + std::to_string(n);
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/" + kRecordFile;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return dir;
  std::string bytes;
  for (int a = 0; a < n; ++a) {
    RecordEvent e;
    // Integer division puts 4000 starts on each time value, so 700000 starts cover 175 of them;
    // the pid still differs from start to start.
    e.time = 1798070400 + a / 4000;
    e.uid = 2000;
    e.user = "mallory";
    e.terminal = "pts/7";
    e.pid = 10000 + a;
    e.build = kBuild;
    for (int q = 1; q <= kTestLength; ++q) e.asked[q] = 1 + (a + q * 13) % 200;
    bytes += record_line(e);
  }
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return dir;
}

// The most memory results and check hold for a loop of n starts, beside the record's size:
// the lines of the table.
std::string loop_memory(int n) {
  std::string dir = loop_dir(n);
  struct stat st {};
  stat((dir + "/" + kRecordFile).c_str(), &st);
  double record = static_cast<double>(st.st_size);
  std::string lines;
  for (const char* command : {"results", "check"}) {
    std::vector<std::string> args = {QUIZGATE_ADMIN_BIN, "--dir", dir, command};
    if (std::strcmp(command, "results") == 0) args.insert(args.end(), {"--build", kBuild});
    double held = static_cast<double>(held_memory(args));
    char line[256];
    std::snprintf(line, sizeof line,
                  "| `%s` of %d starts never finished: memory against the record's size | "
                  "%.2fx | %.1f MiB / %.1f MiB |\n",
                  command, n, held / record, held / (1 << 20), record / (1 << 20));
    lines += line;
  }
  return lines;
}

// An empty report stands for the plain table and adds no argument. The record is made or found
// before the loop, outside the timing.
void Results(benchmark::State& state, const char* report) {
  std::string dir = record_dir(static_cast<int>(state.range(0)));
  std::vector<std::string> args = {QUIZGATE_ADMIN_BIN, "--dir", dir, "results", "--build", kBuild};
  if (*report) args.push_back(report);
  for (auto _ : state) spawn(args);
}

// The page, written to a file beside the record.
void ResultsPageFile(benchmark::State& state) {
  std::string dir = record_dir(static_cast<int>(state.range(0)));
  std::vector<std::string> args = {QUIZGATE_ADMIN_BIN, "--dir",   dir,    "-q",
                                   "results",          "--build", kBuild, "--html",
                                   dir + "/page.html"};
  for (auto _ : state) spawn(args);
  struct stat st {};
  stat((dir + "/page.html").c_str(), &st);
  state.counters["page_MiB"] = static_cast<double>(st.st_size) / (1 << 20);
}

// Goes through the same spawn as the results commands, so both sides of the ratio include the cost
// of starting a process.
void WcLines(benchmark::State& state) {
  std::string dir = record_dir(static_cast<int>(state.range(0)));
  for (auto _ : state) spawn({"/usr/bin/wc", "-l", dir + "/" + kRecordFile});
}

void Summarise(benchmark::State& state) {
  std::string path = record_dir(static_cast<int>(state.range(0))) + "/" + kRecordFile;
  AttemptFilter filter;
  filter.builds = {kBuild};
  for (auto _ : state) {
    StudentTally students;
    students.filter = filter;
    QuestionTally questions;  // of every attempt, as results --questions --count all keeps them
    RecordCounts counts;
    std::string err;
    read_record_file(
        path,
        [&](Attempt&& a) {
          tally(a, &students);
          if (filter.takes(a)) tally_questions(a, &questions);
        },
        &counts, &err);
    benchmark::DoNotOptimize(student_rows(students));
    benchmark::DoNotOptimize(question_stats(std::move(questions)));
  }
}

void ReadAndCountLines(benchmark::State& state) {
  std::string path = record_dir(static_cast<int>(state.range(0))) + "/" + kRecordFile;
  // Allocated once, outside the timing, and refilled by each read.
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    std::int64_t lines = 0;
    // Only line ends are counted, so a line split between two buffers counts once. In "a\nb\n"
    // memchr stops at 1 and 3; then p equals end, the length is 0 and the null result ends the
    // inner loop.
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;)
      for (const char *p = buffer.data(), *end = p + n;
           (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) !=
           nullptr;
           ++p)
        ++lines;
    close(fd);
    benchmark::DoNotOptimize(lines);
  }
}

// Prints as usual and collects seconds by run name for the closing table: the median when there
// are repetitions, the single run otherwise. Failed runs are left out, so time() gives NAN for
// them.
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

void ratio(const std::string& what, double figure, double baseline) {
  if (std::isnan(figure) || std::isnan(baseline))
    return (void)std::printf("| %s | not run | |\n", what.c_str());
  std::printf("| %s | %.2fx | %s / %s |\n", what.c_str(), figure / baseline,
              shown_seconds(figure).c_str(), shown_seconds(baseline).c_str());
}

}  // namespace
}  // namespace quizgate

int main(int argc, char** argv) {
  using namespace quizgate;
  bool full = false;
  std::vector<char*> args = benchmark_arguments(argc, argv, &full);
  std::vector<int> sizes = full ? std::vector<int>{24000, 100000} : std::vector<int>{1000};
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
    benchmark::RegisterBenchmark("Results/csv", Results, "--csv")
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Results/questions", Results, "--questions")
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Results/html", ResultsPageFile)
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WcLines", WcLines)->Arg(size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Summarise", Summarise)->Arg(size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadAndCountLines", ReadAndCountLines)
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
  }
  std::string memory = full ? loop_memory(700000) : "";  // while this process is small
  Medians m;
  benchmark::RunSpecifiedBenchmarks(&m);
  std::printf("\n| what | ratio | figure / baseline |\n|---|---|---|\n");
  for (int size : sizes) {
    std::string s = "/" + std::to_string(size), attempts = std::to_string(size) + " attempts";
    for (const char* report : {"table", "csv", "attempts", "questions", "html"})
      ratio(std::string("`results") + (std::strcmp(report, "table") == 0 ? "" : " --") +
                (std::strcmp(report, "table") == 0 ? "" : report) + "`, " + attempts +
                ", against `wc -l` of the record",
            m.time(std::string("Results/") + report + s), m.time("WcLines" + s));
    ratio("reading and summarising " + attempts +
              " in the process, against reading and "
              "counting the lines",
          m.time("Summarise" + s), m.time("ReadAndCountLines" + s));
  }
  std::fputs(memory.c_str(), stdout);
  benchmark::Shutdown();
  return 0;
}
