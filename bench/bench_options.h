// What the small benchmark programs share: their command line and how they show a time.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace quizgate {

// The arguments for Google Benchmark from the program's own: --full (taken out, and set in
// *full) asks for bench/README.md's sizes with five repetitions and their aggregates only;
// without it each case runs briefly, once. The rest is passed on as given.
inline std::vector<char*> benchmark_arguments(int argc, char** argv, bool* full) {
  static char reps[] = "--benchmark_repetitions=5",
              aggregates[] = "--benchmark_report_aggregates_only=true",
              quick[] = "--benchmark_min_time=0.02";
  *full = false;
  std::vector<char*> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--full")
      *full = true;
    else
      args.push_back(argv[i]);
  }
  if (*full)
    args.insert(args.begin() + 1, {reps, aggregates});
  else
    args.insert(args.begin() + 1, quick);
  return args;
}

// Seconds as a table shows them ("1.21 s", "23.6 ms"), "-" for a case not run.
inline std::string shown_seconds(double s) {
  char buf[32];
  if (std::isnan(s)) return "-";
  std::snprintf(buf, sizeof buf, s >= 1 ? "%.3g s" : "%.3g ms", s >= 1 ? s : s * 1e3);
  return buf;
}

}  // namespace quizgate
