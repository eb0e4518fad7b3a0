// The HTML results page of a class, rendered and written to a file, beside writing the
// same attempts table as plain CSV: the page's markup, escaping and charts against the
// bytes alone. The class is 300 students on a bank of 200 questions, with 1,000 attempts
// (and, with --full, 100,000: the README's figure).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "attempt_record.h"  // utc_time
#include "bench_options.h"
#include "html_report.h"

namespace quizgate {
namespace {

// Builds the page wholly from index arithmetic and fixed text, so each run renders the same input.
// Only the attempts table grows with the argument: the summary and the student rows are constants,
// not computed from the attempts, and a page of 1,000 still shows 334 starts for each student.
ResultsPage class_page(int attempts) {
  ResultsPage p;
  p.title = "Results of build 0123456789ab in /srv/labs/cpp";
  p.notes = {"Counting every finished attempt."};
  for (const char* name : {"Number of first attempts", "Total number of attempts", "Average grade",
                           "Median grade", "Standard deviation", "Skewness", "Kurtosis",
                           "Coefficient of internal consistency", "Error ratio", "Standard error"})
    p.summary.push_back({name, "9.33"});
  for (int g = 0; g <= 15; ++g)
    p.grade_distribution.push_back({std::to_string(g), g * 10.0, 150, std::to_string(g * 10)});
  p.questions.header = {"Q#",
                        "Question",
                        "Attempts",
                        "Facility",
                        "SD",
                        "Random guess",
                        "Intended weight",
                        "Effective weight",
                        "Discrimination",
                        "Efficiency",
                        "A",
                        "B",
                        "C",
                        "D"};
  for (int q = 1; q <= 200; ++q) {
    // The remainders vary the figures without a random source: question 3 gets 111 % 100 = 11 and
    // 39 % 90 = 39. The flag is set for every 17th question, 11 of the 200.
    p.question_chart.push_back(
        {"Q" + std::to_string(q), (q * 37) % 100 * 1.0, (q * 13) % 90 * 1.0, q % 17 == 0});
    // The cells go by position under the header above, so a column added there needs a fifteenth
    // cell here.
    p.questions.rows.push_back({std::to_string(q), "Question " + std::to_string(q), "7500",
                                "63.25%", "0.48", "25.00%", "6.67%", "6.12%", "31.25%", "41.00%",
                                "1200", "4700", "900", "700"});
  }
  p.students.header = {"Student", "Started", "Finished", "Highest", "Last"};
  for (int s = 0; s < 300; ++s)
    p.students.rows.push_back({"student" + std::to_string(s), "334", "333", "14", "11"});
  p.attempts.resize(300);
  // Names are copied by index from the student rows, so both tables must keep the same 300 entries
  // in the same order; the a % 300 below relies on that size too.
  for (int s = 0; s < 300; ++s)
    p.attempts[static_cast<size_t>(s)].student = p.students.rows[static_cast<size_t>(s)][0];
  constexpr std::int64_t kDecember = 1796083200;  // 2026-12-01 00:00 UTC
  for (int a = 0; a < attempts; ++a) {
    // Day, hour and minute cycle separately: attempt 61 falls on day offset 5 at 13:01, so 6
    // December. One student's attempts are therefore not in time order: attempts 0, 300 and 600
    // fall on the 1st, 21st and 13th. Each time is a whole minute, so the division by 60 below
    // loses nothing.
    std::int64_t time = kDecember + (a % 28) * 86400 + (a % 24) * 3600 + (a % 60) * 60;
    p.attempts[static_cast<size_t>(a % 300)].attempts.push_back(
        {static_cast<std::uint32_t>(time / 60), static_cast<std::int8_t>(a % 16), a % 97 == 0});
  }
  return p;
}

// The attempts as a plain CSV would hold them: a line each, student, finish and score.
std::vector<std::vector<std::string>> attempt_rows(const ResultsPage& page) {
  std::vector<std::vector<std::string>> rows;
  // Rows come out grouped by student, not in order of time. The minute is widened before the
  // multiplication so that the seconds are not computed in 32 bits.
  for (const StudentAttempts& s : page.attempts)
    for (const AttemptMark& m : s.attempts)
      rows.push_back({s.student, utc_time(std::int64_t{m.minute} * 60, TimeText::kMinutes),
                      std::to_string(m.score)});
  return rows;
}

std::string out_path(const char* name) {
  mkdir(QUIZGATE_BENCH_DIR, 0755);
  return std::string(QUIZGATE_BENCH_DIR) + "/" + name;
}

bool write_bytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write; its
  // result counts because buffered bytes may fail only when flushed there.
  return std::fclose(f) == 0 && ok;
}

// The page is built before the loop, so the time covers rendering and writing only. A failed write
// marks the run as an error, and Medians then leaves it out of the table.
void HtmlPage(benchmark::State& state) {
  ResultsPage page = class_page(static_cast<int>(state.range(0)));
  std::string path = out_path("results.html");
  size_t size = 0;
  for (auto _ : state) {
    std::string html = results_html(page);
    size = html.size();
    if (!write_bytes(path, html)) state.SkipWithError("cannot write the page");
  }
  state.counters["bytes"] = static_cast<double>(size);
}

// Times and scores are already text before the loop starts, so the baseline pays only for joining
// the cells and writing them.
void AttemptsCsv(benchmark::State& state) {
  std::vector<std::vector<std::string>> rows =
      attempt_rows(class_page(static_cast<int>(state.range(0))));
  std::string path = out_path("attempts.csv");
  size_t size = 0;
  for (auto _ : state) {
    std::string csv;
    for (const auto& row : rows) {
      for (size_t c = 0; c < row.size(); ++c) {
        if (c) csv.push_back(',');
        csv += row[c];
      }
      csv.push_back('\n');
    }
    size = csv.size();
    if (!write_bytes(path, csv)) state.SkipWithError("cannot write the CSV");
  }
  state.counters["bytes"] = static_cast<double>(size);
}

// Stands in for the console reporter: it notes each case's time and size as the library reports
// them, then passes the runs on to be printed. main reads the maps once the benchmarks have ended.
class Medians : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds, bytes;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With five repetitions only the median aggregate is kept, not the mean or the deviation;
      // without repetitions the lone iteration run serves instead.
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (run.error_occurred || !(median || single)) continue;
      // The key is the name with its argument and no aggregate suffix, such as "HtmlPage/1000", in
      // both modes. Options like UseRealTime add to this name, and main's lookups would then miss.
      // Dividing by the unit's multiplier gives seconds: 12.5 ms / 1000 = 0.0125.
      seconds[run.run_name.str()] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto it = run.counters.find("bytes");
      if (it != run.counters.end()) bytes[run.run_name.str()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // NAN stands for a case that did not run, for instance one filtered out on the command line.
  double time(const std::string& name) const {
    auto it = seconds.find(name);
    return it == seconds.end() ? NAN : it->second;
  }
};

}  // namespace
}  // namespace quizgate

int main(int argc, char** argv) {
  using namespace quizgate;
  bool full = false;
  std::vector<char*> args = benchmark_arguments(argc, argv, &full);
  std::vector<int> sizes = full ? std::vector<int>{1000, 100000} : std::vector<int>{1000};
  int n = static_cast<int>(args.size());
  // Initialize removes the flags it knows and lowers n, so whatever remains is unrecognized and
  // ends the program.
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  for (int size : sizes) {
    // Arg supplies state.range(0) and also the "/1000" ending by which the table finds the case.
    benchmark::RegisterBenchmark("HtmlPage", HtmlPage)->Arg(size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AttemptsCsv", AttemptsCsv)
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
  }
  Medians m;
  benchmark::RunSpecifiedBenchmarks(&m);
  std::printf("\n| what | ratio | figure / baseline | bytes / baseline |\n|---|---|---|---|\n");
  for (int size : sizes) {
    std::string s = "/" + std::to_string(size);
    double page = m.time("HtmlPage" + s), csv = m.time("AttemptsCsv" + s);
    // A missing case reads as 0 bytes here, but the check on the times skips its line before the
    // sizes are printed.
    double page_bytes = m.bytes["HtmlPage" + s], csv_bytes = m.bytes["AttemptsCsv" + s];
    std::string what = "the HTML page of " + std::to_string(size) +
                       " attempts, against their attempts table as CSV";
    if (std::isnan(page) || std::isnan(csv)) {
      std::printf("| %s | not run | | |\n", what.c_str());
      continue;
    }
    // A ratio above 1 means the page took longer: 12.5 ms against 0.5 ms prints 25.00x.
    std::printf("| %s | %.2fx | %s / %s | %.2f MiB / %.2f MiB |\n", what.c_str(), page / csv,
                shown_seconds(page).c_str(), shown_seconds(csv).c_str(), page_bytes / (1 << 20),
                csv_bytes / (1 << 20));
  }
  benchmark::Shutdown();
  return 0;
}
