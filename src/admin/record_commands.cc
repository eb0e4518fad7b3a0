// The record's commands: record turns the attempt record on and off, results reports from
// it (the table of students, the CSV files, the statistics, the page). Each report of
// results takes the attempts of one pass over the record as they come.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atomic_write.h"
#include "attempt_record.h"
#include "commands.h"
#include "html_report.h"
#include "lab_setup.h"
#include "quiz_statistics.h"
#include "record_queries.h"
#include "record_reader.h"
#include "results.h"
#include "text.h"
#include "text_charts.h"
#include "textfile.h"

namespace quizgate {
namespace {

// The minimum of answers to a question before its warnings are given: fewer say little.
constexpr std::int64_t kWarningAnswers = 5;

// The span of two times as the table shows it: "2026-12-24 09:15 to 10:40" within a day.
std::string span_of(std::int64_t first, std::int64_t last) {
  std::string a = utc_time(first, TimeText::kMinutes), b = utc_time(last, TimeText::kMinutes);
  if (a == b) return a;
  if (a.substr(0, 10) == b.substr(0, 10)) return a + " to " + b.substr(11);
  return a + " to " + b;
}

int cmd_record(Context& ctx) {
  std::string path = ctx.data_path(kRecordFile);
  if (ctx.args.empty()) {
    out(recording_summary(ctx.dir) + "\n");
    return 0;
  }
  const std::string& what = ctx.args[0];
  if (what != "on" && what != "off") {
    error("record takes on or off, not '" + what + "'");
    return 2;
  }
  bool on = what == "on";
  gid_t group = static_cast<gid_t>(-1);
  struct stat st {};
  if (on) {
    if (!program_group(&group)) {
      error(
          "quizgate beside quizgate-admin is not setgid to a group, so there are no labs "
          "here, and nothing would be recorded; install the package");
      return 1;
    }
    if (stat(ctx.dir.c_str(), &st) != 0 || st.st_gid != group || !(st.st_mode & S_ISGID)) {
      error(ctx.dir +
            ": not a lab, and quizgate records attempts only in a lab; make it one "
            "with quizgate-admin --dir " +
            ctx.dir + " init");
      return 1;
    }
  }
  std::string err;
  if (!set_recording(ctx.dir, group, on, &err)) {
    error(err);
    return 1;
  }
  confirm(ctx, on ? "recording on: quizgate adds a line to " + path +
                        " when a test starts and when it ends; only you can read it"
                  : "recording off: quizgate adds nothing to " + path +
                        ", and the lines in it are kept (rm " + path + " removes them)");
  return 0;
}

bool record_arguments_fit(const Context& ctx) {
  return ctx.args.empty() || ctx.args[0] == "on" || ctx.args[0] == "off";
}

// The builds of the record that what names: all, one identity or a start of one, or several
// separated by commas; with whole, each name is a whole identity and taken as it is. False,
// with the reason reported, where a name fits none or several.
bool named_builds(const std::string& what, const std::vector<BuildSummary>& builds,
                  const std::string& current, std::vector<std::string>* out, bool whole) {
  if (what == "all") return true;
  for (std::string_view name : split(what, ',')) {
    if (whole) {
      out->push_back(std::string(name));
      continue;
    }
    std::vector<std::string> fits;
    for (const BuildSummary& b : builds)
      if (!name.empty() && b.build.starts_with(name)) fits.push_back(b.build);
    if (fits.empty() && !name.empty() && current.starts_with(name)) fits.push_back(current);
    if (fits.size() != 1) {
      error("--build " + std::string(name) + ": " +
            (fits.empty() ? "no build of the record" : "names several builds") +
            "; the record holds " +
            plural(static_cast<std::int64_t>(builds.size()), "build", "builds") +
            (builds.empty() ? "" : " (quizgate-admin results --build all lists them)"));
      return false;
    }
    out->push_back(fits[0]);
  }
  return true;
}

// The page holds every student's grades and attempts: the instructor's alone, as the
// record is.
constexpr mode_t kResultsPageMode = 0600;

// The grade column's name, as the table names it.
std::string grade_heading(AttemptChoice c) {
  static constexpr const char* kNames[] = {"first", "highest", "last", "mean"};
  return kNames[static_cast<int>(c)];
}

// The words of a choice, for the headings.
const char* choice_words(AttemptChoice c, bool many) {
  switch (c) {
    case AttemptChoice::kFirst:
      return many ? "students' first finished attempts" : "student's first finished attempt";
    case AttemptChoice::kHighest:
      return many ? "students' highest attempts" : "student's highest attempt";
    case AttemptChoice::kLast:
      return many ? "students' last finished attempts" : "student's last finished attempt";
    case AttemptChoice::kAll:
      break;
  }
  return many ? "finished attempts" : "finished attempt";
}

// The heading of the table: which attempts it shows.
std::string heading(const AttemptFilter& filter, const std::string& current,
                    const std::vector<StudentRow>& rows, const Context& ctx) {
  std::string h;
  if (filter.builds.empty()) {
    h = "every build";
  } else {
    for (const std::string& b : filter.builds)
      h += (h.empty() ? "build " : ", ") + b + (b == current ? " (the lab's test now)" : "");
  }
  if (!ctx.since.empty()) h += ", finished from " + ctx.since;
  if (!ctx.until.empty()) h += ", until " + ctx.until;
  int started = 0, finished = 0, late = 0;
  for (const StudentRow& r : rows) {
    started += r.started;
    finished += r.finished;
    late += r.late;
  }
  h += ": " + plural(static_cast<std::int64_t>(rows.size()), "student", "students") + ", " +
       plural(started, "attempt", "attempts") + " started, " + std::to_string(finished) +
       " finished\n";
  if (late > 0)
    h += plural(late, "attempt", "attempts") + " started before " + ctx.until +
         " finished after it, late: not graded (--late takes them in)\n";
  return h;
}

// Output a piece at a time, so that a report of any size holds little of itself.
struct Pieces {
  std::string text;
  // Writes the text out once it holds 64 KiB.
  void flush_if_full() {
    if (text.size() >= 1 << 16) flush();
  }
  void flush() {
    out(text);
    text.clear();
  }
};

// The record's warnings, on standard error.
void warn_of(const std::string& path, const RecordCounts& c) {
  if (c.fragments > 0)
    error_at(path, 0,
             "warning: " + plural(c.fragments, "part", "parts") +
                 " of lines that a write cut short (a full disk, a file size limit, a kill), "
                 "passed over");
  if (c.unreadable > 0)
    error_at(path, 0,
             "warning: " + plural(c.unreadable, "line", "lines") +
                 " of another version or damaged, passed over");
  if (c.stopped > 0)
    error_at(path, 0,
             "warning: quizgate stopped recording at " +
                 utc_time(c.first_stop, TimeText::kMinutes) +
                 " UTC, at the record's size limit (record_limit in the settings file): "
                 "attempts since are not in it");
}

// What a results command line asks, once its options are read.
struct ResultsRun {
  AttemptChoice choice = AttemptChoice::kHighest;
  GradeScale scale = GradeScale::kPoints;
  UserMap map;
  AttemptFilter filter;
  std::string path, current;  // the record, the lab's build now
};

// The options' words into run; 0, or the exit status of a misuse (reported).
int read_results_options(const Context& ctx, ResultsRun* run) {
  if (ctx.csv + ctx.attempts + ctx.questions + !ctx.html.empty() > 1) {
    error("--csv, --attempts, --questions and --html each make a report of their own: name one");
    return 2;
  }
  if (!ctx.count.empty() && !parse_attempt_choice(ctx.count, &run->choice)) {
    error("--count takes first, highest, last or all, not '" + ctx.count + "'");
    return 2;
  }
  if (ctx.all_attempts) {
    if (!ctx.count.empty() && run->choice != AttemptChoice::kAll) {
      error("--all-attempts is --count all, and --count says " + ctx.count);
      return 2;
    }
    run->choice = AttemptChoice::kAll;
  }
  if ((!ctx.grade.empty() || !ctx.user_map.empty()) && !ctx.csv) {
    error("--grade and --user-map are of the gradebook's CSV: add --csv");
    return 2;
  }
  if (ctx.grade == "percent") {
    run->scale = GradeScale::kPercent;
  } else if (!ctx.grade.empty() && ctx.grade != "points") {
    error("--grade takes points (out of 15) or percent, not '" + ctx.grade + "'");
    return 2;
  }
  if (!ctx.user_map.empty()) {
    std::string text, err;
    std::vector<std::string> faults;
    if (!read_file(ctx.user_map, &text, &err)) {
      error(err);
      return 1;
    }
    if (!parse_user_map(text, ctx.user_map, &run->map, &faults)) {
      for (const std::string& f : faults) error(f);
      return 1;
    }
  }
  AttemptFilter& filter = run->filter;
  filter.take_late = ctx.late;
  if ((!ctx.since.empty() && !parse_utc_time(ctx.since, false, &filter.since)) ||
      (!ctx.until.empty() && !parse_utc_time(ctx.until, true, &filter.until))) {
    error("a time is YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], in UTC, not '" +
          (filter.since == std::numeric_limits<std::int64_t>::min() && !ctx.since.empty()
               ? ctx.since
               : ctx.until) +
          "'");
    return 2;
  }
  return 0;
}

// The record that cannot be read, reported; the exit status.
int unreadable_record(const Context& ctx, const std::string& path, const std::string& err) {
  if (errno == ENOENT)
    error(path + ": no attempt record; quizgate-admin --dir " + ctx.dir + " record on starts one");
  else
    error(err);
  return 1;
}

// The builds --build names into run's filter (the lab's now without it). A start of an
// identity is resolved against the record's builds, which takes a pass of its own; whole
// identities (of their full length, checked against the record after the main pass) and
// "all" need none. 0, or the exit status (reported).
int resolve_builds(const Context& ctx, ResultsRun* run) {
  AttemptFilter& filter = run->filter;
  if (ctx.build.empty()) {
    if (!run->current.empty())
      filter.builds.push_back(run->current);  // the test in the lab now: others' differ
  } else {
    bool whole = ctx.build == "all";
    if (!whole) {
      whole = true;
      for (std::string_view name : split(ctx.build, ','))
        whole = whole && name.size() == kBuildIdentityDigits;
    }
    std::vector<BuildSummary> builds;
    RecordCounts counts;
    std::string err;
    if (!whole && !read_record_file(
                      run->path, [&](Attempt&& a) { add_to_builds(a, &builds); }, &counts, &err))
      return unreadable_record(ctx, run->path, err);
    if (!named_builds(ctx.build, builds, run->current, &filter.builds, whole)) return 1;
  }
  if (ctx.questions && filter.builds.size() != 1) {
    error(
        "the statistics are of one build, since the questions of two builds are not the "
        "same: name it with --build ID");
    return 2;
  }
  return 0;
}

// Each student's cell on the page of their attempts, by name.
using PageCells = StudentMap<std::string>;

// One attempt's part of its student's cell on the page, added to cell: its score and when
// it ended.
void add_to_page_cell(const Attempt& a, bool late, DayMemo* day, std::string* cell) {
  if (!cell->empty()) cell->append(", ");
  cell->append(a.score >= 0 ? std::to_string(a.score) : "unfinished");
  cell->append(a.finished >= 0 ? " (" : " (started ");
  append_time(a.finished >= 0 ? a.finished : a.started, TimeText::kMinutes, day, cell);
  cell->append(late ? ") late" : ")");
}

// The page of the results, written to ctx.html (the cells moved onto it); the exit status.
int write_results_page(const Context& ctx, const ResultsRun& run,
                       const std::vector<StudentRow>& rows, PageCells* attempt_cells,
                       const std::vector<Attempt>& chosen_ones, const TestSummary& summary) {
  const AttemptFilter& filter = run.filter;
  ResultsPage page;
  page.title =
      "Results of " +
      (filter.builds.size() == 1 ? "build " + filter.builds[0] : std::string("every build")) +
      " in " + ctx.dir;
  std::string h = heading(filter, run.current, rows, ctx);
  for (std::string_view line : split(trim(h), '\n')) page.notes.emplace_back(line);
  page.notes.push_back(std::string("Grades count each ") + choice_words(run.choice, false) + ".");
  page.students.header = {"student", "started", "finished", "late", grade_heading(run.choice),
                          "verdict"};
  for (const StudentRow& r : rows)
    page.students.rows.push_back({shown(r.user), std::to_string(r.started),
                                  std::to_string(r.finished), std::to_string(r.late),
                                  grade_text(r.grade), verdict(r.grade)});
  page.summary = summary_figures(summary, run.choice);
  page.grade_distribution = grade_distribution(chosen_ones);
  if (filter.builds.size() == 1) {  // the questions of two builds are not the same
    std::vector<QuestionStats> stats = question_stats(chosen_ones);
    page.question_chart = question_chart(stats);
    page.questions = question_report_table(stats);
  }
  page.attempts.header = {"student", "attempts: score (finished, UTC)"};
  std::vector<std::pair<const std::string*, std::string*>> cells;  // in order of the names
  for (auto& [user, cell] : *attempt_cells) cells.emplace_back(&user, &cell);
  std::sort(cells.begin(), cells.end(),
            [](const auto& a, const auto& b) { return *a.first < *b.first; });
  for (const auto& [user, cell] : cells) {
    // Made by hand: a list in braces would copy the cell, which holds a line per attempt.
    std::vector<std::string>& row = page.attempts.rows.emplace_back();
    row.push_back(shown(*user));
    row.push_back(std::move(*cell));
  }
  std::string err;
  if (!replace_file(ctx.html, results_html(page),
                    FileAccess{kResultsPageMode, static_cast<gid_t>(-1)}, &err)) {
    error(err);
    return 1;
  }
  confirm(ctx, "wrote " + ctx.html + ": the results of " +
                   plural(static_cast<std::int64_t>(rows.size()), "student", "students") +
                   ", for you alone to read (mode 0600)");
  return 0;
}

// The gradebook's CSV on standard output, the logins the map lacks on standard error; the
// exit status.
int write_gradebook(const Context& ctx, const ResultsRun& run,
                    const std::vector<StudentRow>& rows) {
  std::vector<std::string> unmapped;
  out(gradebook_csv(rows, run.scale, ctx.user_map.empty() ? nullptr : &run.map, &unmapped));
  for (const std::string& login : unmapped)
    error_at(ctx.user_map, 0,
             "no Moodle user for login " + shown(login) +
                 ": its grade is left out (one unknown user stops Moodle's whole import)");
  return unmapped.empty() ? 0 : 1;
}

// The statistics of the chosen attempts on standard output: the test's figures (of every
// finished attempt the filter takes, for those of each choice), its grade distribution,
// each question's figures and their bars.
void write_question_stats(const ResultsRun& run, const std::vector<Attempt>& chosen_ones,
                          const TestSummary& summary) {
  std::vector<QuestionStats> stats = question_stats(chosen_ones);
  ChartGlyphs glyphs = terminal_chart_glyphs();
  out("build " + run.filter.builds[0] + ": " +
      plural(static_cast<std::int64_t>(chosen_ones.size()), choice_words(run.choice, false),
             choice_words(run.choice, true)) +
      "\n\nthe test:\n" + summary_text(summary_figures(summary, run.choice)) +
      "\nthe grade distribution (how many attempts scored each grade of 15):\n" +
      bar_chart(grade_distribution(chosen_ones), glyphs) + "\neach question:\n" +
      question_table(stats, kWarningAnswers) +
      "\neach question's facility and discriminative efficiency (0 to 100%):\n" +
      question_bars(question_chart(stats), glyphs));
}

// The table of students and the builds of the record it leaves out, on standard output.
void write_table(const Context& ctx, const ResultsRun& run, const std::vector<StudentRow>& rows,
                 const std::vector<BuildSummary>& builds) {
  const AttemptFilter& filter = run.filter;
  out(heading(filter, run.current, rows, ctx));
  if (!rows.empty()) out(student_table(rows, run.choice));
  std::vector<const BuildSummary*> others;
  for (const BuildSummary& b : builds)
    if (!filter.builds.empty() &&
        std::find(filter.builds.begin(), filter.builds.end(), b.build) == filter.builds.end())
      others.push_back(&b);
  if (others.empty()) return;
  out("other builds in the record (--build ID, or --build all):\n");
  for (const BuildSummary* b : others)
    out("  " + shown(b->build) + "  " + plural(b->attempts, "attempt", "attempts") + ", " +
        span_of(b->first, b->last) + " UTC\n");
}

// What a pass over the record keeps for the reports: the builds it holds, and what the
// report that the command line asks for shows.
struct ResultsPass {
  std::vector<BuildSummary> builds;
  StudentTally students;
  ChosenAttempts taken;
  SummaryTally summary;
  PageCells attempt_cells;
  DayMemo day;  // of the attempts CSV and the page's cells
};

// Which reports of a pass are made.
struct PassReports {
  bool attempts = false;  // the attempts CSV, written as the pass goes
  bool statistics = false;
  bool page = false;
};

// One attempt of the pass, given to each report that is made: the attempts CSV's row goes
// to pieces, the other reports keep what they show in *pass.
void take_attempt(const Attempt& a, const PassReports& reports, const AttemptFilter& filter,
                  ResultsPass* pass, Pieces* pieces) {
  add_to_builds(a, &pass->builds);
  if (reports.attempts) {
    if (bool late = filter.late(a); late || filter.takes(a)) {
      append_attempts_csv_row(a, late, &pass->day, &pieces->text);
      pieces->flush_if_full();
    }
    return;
  }
  tally(a, &pass->students);
  if (reports.statistics) {
    tally(a, &pass->summary);
    choose(a, &pass->taken);
  }
  if (reports.page)
    if (bool late = filter.late(a); late || filter.takes(a))
      add_to_page_cell(a, late, &pass->day, &pass->attempt_cells.get(a.user));
}

int cmd_results(Context& ctx) {
  ResultsRun run;
  run.path = ctx.data_path(kRecordFile);
  run.current = current_build(ctx.dir);
  if (int status = read_results_options(ctx, &run); status != 0) return status;
  if (int status = resolve_builds(ctx, &run); status != 0) return status;
  const AttemptFilter& filter = run.filter;
  // One pass: each report keeps what it shows, the attempts CSV nothing.
  Pieces pieces;
  ResultsPass pass{{},
                   {filter, run.choice, {}},
                   {filter, run.choice, {}, {}},
                   {filter, run.choice, {}, {}, {}},
                   {},
                   {}};
  PassReports reports{ctx.attempts, ctx.questions || !ctx.html.empty(), !ctx.html.empty()};
  std::string header = ctx.attempts ? attempts_csv_header() : "";
  pieces.text = header;
  RecordCounts counts;
  std::string err;
  auto each = [&](Attempt&& a) { take_attempt(a, reports, filter, &pass, &pieces); };
  if (!read_record_file(run.path, each, &counts, &err))
    return unreadable_record(ctx, run.path, err);
  // The attempts CSV's rows go out now, with the header; without a row nothing goes out
  // yet, so that a build the record lacks (found below) leaves standard output empty.
  if (pieces.text != header) pieces.flush();
  warn_of(run.path, counts);
  // Whole identities are known to be the record's only now (before a row of them is out).
  std::vector<std::string> known;
  if (!ctx.build.empty() && ctx.build != "all" &&
      !named_builds(ctx.build, pass.builds, run.current, &known, false))
    return 1;
  if (ctx.attempts) {
    pieces.flush();
    return 0;
  }
  std::vector<StudentRow> rows = student_rows(pass.students);
  if (ctx.csv) return write_gradebook(ctx, run, rows);
  std::vector<Attempt> chosen_ones = chosen(std::move(pass.taken));
  if (ctx.questions) {
    write_question_stats(run, chosen_ones, test_summary(pass.summary));
    return 0;
  }
  if (!ctx.html.empty())
    return write_results_page(ctx, run, rows, &pass.attempt_cells, chosen_ones,
                              test_summary(pass.summary));
  write_table(ctx, run, rows, pass.builds);
  return 0;
}

constexpr Option kResultsOptions[] = {
    {"csv", nullptr, &Context::csv},
    {"attempts", nullptr, &Context::attempts},
    {"questions", nullptr, &Context::questions},
    {"all-attempts", nullptr, &Context::all_attempts},
    {"count", &Context::count},
    {"late", nullptr, &Context::late},
    {"grade", &Context::grade},
    {"user-map", &Context::user_map},
    {"html", &Context::html},
    {"build", &Context::build},
    {"since", &Context::since},
    {"until", &Context::until},
};

}  // namespace

const Command kRecordCommand{
    .name = "record",
    .args = "[on|off]",
    .min_args = 0,
    .max_args = 1,
    .options = {},
    .usage = "",
    .summary = "turn the attempt record of the lab on or off",
    .help =
        "With on, quizgate adds a line to the lab's attempt record (results.log) when a\n"
        "student's test starts and when its last answer is scored: the time (UTC), the\n"
        "student's login name and terminal, the build of the test, the score and the\n"
        "fifteen questions with the student's answer and the right one. The record is\n"
        "yours, mode 0620 in quizgate's group: quizgate adds to it, no student can read a\n"
        "line of it. results reports from it. Outside a lab nothing is recorded.\n"
        "\n"
        "With off, quizgate adds nothing more (mode 0600), and the lines already in it\n"
        "are kept; on again goes on adding to them. To remove the record, and every\n"
        "result in it, remove the file (rm DIR/results.log). Without an argument, says\n"
        "whether recording is on.\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 record on\n",
    .run = cmd_record,
    .needs_dir = true,
    .arguments_fit = record_arguments_fit};

const Command kResultsCommand{
    .name = "results",
    .args = "",
    .min_args = 0,
    .max_args = 0,
    .options = kResultsOptions,
    .usage =
        "[--csv|--attempts|--questions|--html FILE] [--count WHICH] [--build ID]\n"
        "         [--since T] [--until T] [--late] [--grade SCALE] [--user-map FILE]",
    .summary = "the class's results from the attempt record",
    .help =
        "Reads the lab's attempt record (see record) and shows one row for each student:\n"
        "attempts started, finished and finished late, the grade of the attempts that\n"
        "count, and its verdict (satisfactory from 9 of 15). It takes the attempts on\n"
        "the test in the lab now, since two builds ask different questions.\n"
        "\n"
        "options:\n"
        "  --count WHICH   which finished attempts count, for the table, the gradebook\n"
        "                  and the statistics alike: first, highest (the default, as\n"
        "                  Moodle's grading method), last, or all (the grade: their mean)\n"
        "  --csv           a CSV for Moodle's gradebook (Grades > Import > CSV file): the\n"
        "                  columns username and grade\n"
        "  --grade SCALE   with --csv: points (out of 15, the default) or percent (for a\n"
        "                  grade item's maximum of 100)\n"
        "  --user-map FILE with --csv: the Moodle user of each login, a CSV whose header\n"
        "                  is login,username or login,email or login,idnumber; a login\n"
        "                  it lacks is named on stderr and left out (exit status 1)\n"
        "  --attempts      a CSV of every attempt, for a spreadsheet: times, score, the\n"
        "                  fifteen questions with the answer and the right one, late\n"
        "  --questions     the statistics of the build, as Moodle's quiz statistics give\n"
        "                  them: the test's figures and its grade distribution, each\n"
        "                  question's facility index, standard deviation, weights,\n"
        "                  discrimination index and discriminative efficiency, how often\n"
        "                  each option was chosen, a warning where the key may be wrong,\n"
        "                  and a chart of each question's facility and efficiency\n"
        "  --html FILE     the results as one page to open in a browser or print, written\n"
        "                  to FILE (mode 0600)\n"
        "  --all-attempts  the same as --count all\n"
        "  --build ID      the attempts on this build (the start of its identity will\n"
        "                  do, several separated by commas), or all\n"
        "  --since T       the attempts finished from T on (UTC: 2026-12-24 or\n"
        "                  2026-12-24T09:00), and those never finished started from T on\n"
        "  --until T       the attempts finished before T (a date alone: to its end); one\n"
        "                  started before T, finished after it is late: shown, not graded\n"
        "  --late          grade late finishes too\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 results --since 2026-12-24 --csv > lab3.csv\n",
    .run = cmd_results};

}  // namespace quizgate
