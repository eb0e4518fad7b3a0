#include "record_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "attempt_record.h"
#include "commands.h"
#include "key_and_bank.h"
#include "lab_setup.h"
#include "quiz_statistics.h"
#include "results.h"
#include "text.h"
#include "text_charts.h"
#include "textfile.h"

namespace quizgate {
namespace {

// The minimum of answers to a question before its warnings are given: fewer say little.
constexpr std::int64_t kWarningAnswers = 5;

std::string day_and_time(std::int64_t t) {
  std::string s = utc_time(t);  // 2026-12-24T09:15:02Z
  return s.size() == 20 ? s.substr(0, 10) + " " + s.substr(11, 5) : s;
}

std::string span_of(std::int64_t first, std::int64_t last) {
  std::string a = day_and_time(first), b = day_and_time(last);
  if (a == b) return a;
  if (a.substr(0, 10) == b.substr(0, 10)) return a + " to " + b.substr(11);
  return a + " to " + b;
}

std::string plural(std::int64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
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
// separated by commas. False, with the reason reported, where a name fits none or several.
bool named_builds(const std::string& what, const std::vector<BuildSummary>& builds,
                  const std::string& current, std::vector<std::string>* out) {
  if (what == "all") return true;
  for (std::string_view name : split(what, ',')) {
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
  if (!ctx.since.empty()) h += ", from " + ctx.since;
  if (!ctx.until.empty()) h += ", until " + ctx.until;
  int started = 0, finished = 0;
  for (const StudentRow& r : rows) {
    started += r.started;
    finished += r.finished;
  }
  return h + ": " + plural(static_cast<std::int64_t>(rows.size()), "student", "students") + ", " +
         plural(started, "attempt", "attempts") + " started, " + std::to_string(finished) +
         " finished\n";
}

int cmd_results(Context& ctx) {
  if (ctx.csv + ctx.attempts + ctx.questions > 1) {
    error("--csv, --attempts and --questions each make a report of their own: name one");
    return 2;
  }
  std::string path = ctx.data_path(kRecordFile), bytes, err;
  if (!read_file(path, &bytes, &err)) {
    if (errno == ENOENT)
      error(path + ": no attempt record; quizgate-admin --dir " + ctx.dir +
            " record on starts one");
    else
      error(err);
    return 1;
  }
  RecordContents record = read_record(bytes);
  if (record.fragments > 0)
    error_at(path, 0,
             "warning: " + plural(record.fragments, "part", "parts") +
                 " of lines that a write cut short (a full disk, a file size limit, a kill), "
                 "passed over");
  if (record.unreadable > 0)
    error_at(path, 0,
             "warning: " + plural(record.unreadable, "line", "lines") +
                 " of another version or damaged, passed over");

  AttemptFilter filter;
  if ((!ctx.since.empty() && !parse_utc_time(ctx.since, false, &filter.since)) ||
      (!ctx.until.empty() && !parse_utc_time(ctx.until, true, &filter.until))) {
    error("a time is YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], in UTC, not '" +
          (filter.since == std::numeric_limits<std::int64_t>::min() && !ctx.since.empty()
               ? ctx.since
               : ctx.until) +
          "'");
    return 2;
  }
  std::vector<BuildSummary> builds = builds_of(record.attempts);
  std::string current = current_build(ctx.dir);
  if (!ctx.build.empty()) {
    if (!named_builds(ctx.build, builds, current, &filter.builds)) return 1;
  } else if (!current.empty()) {
    filter.builds.push_back(current);  // the test in the lab now: attempts of others differ
  }
  if (ctx.questions && filter.builds.size() != 1) {
    error(
        "the statistics are of one build, since the questions of two builds are not the "
        "same: name it with --build ID");
    return 2;
  }
  if (ctx.attempts) {
    out(attempts_csv(record.attempts, filter));
    return 0;
  }
  std::vector<StudentRow> rows = student_rows(record.attempts, filter);
  if (ctx.csv) {
    out(gradebook_csv(rows));
    return 0;
  }
  if (ctx.questions) {
    AttemptChoice choice = ctx.all_attempts ? AttemptChoice::kAll : AttemptChoice::kFirst;
    std::vector<Attempt> chosen = chosen_attempts(record.attempts, filter, choice);
    std::vector<QuestionStats> stats = question_stats(chosen);
    ChartGlyphs glyphs = terminal_chart_glyphs();
    out("build " + filter.builds[0] + ": " +
        plural(static_cast<std::int64_t>(chosen.size()),
               ctx.all_attempts ? "finished attempt" : "student's first attempt",
               ctx.all_attempts ? "finished attempts" : "students' first attempts") +
        "\n\nthe test:\n" +
        summary_text(summary_figures(test_summary(record.attempts, filter, choice), choice)) +
        "\nthe grade distribution (how many attempts scored each grade of 15):\n" +
        bar_chart(grade_distribution(chosen), glyphs) + "\neach question:\n" +
        question_table(stats, kWarningAnswers) +
        "\neach question's facility and discriminative efficiency (0 to 100%):\n" +
        question_bars(question_chart(stats), glyphs));
    return 0;
  }
  out(heading(filter, current, rows, ctx));
  if (!rows.empty()) out(student_table(rows));
  std::vector<const BuildSummary*> others;
  for (const BuildSummary& b : builds)
    if (!filter.builds.empty() &&
        std::find(filter.builds.begin(), filter.builds.end(), b.build) == filter.builds.end())
      others.push_back(&b);
  if (!others.empty()) {
    out("other builds in the record (--build ID, or --build all):\n");
    for (const BuildSummary* b : others)
      out("  " + b->build + "  " + plural(b->attempts, "attempt", "attempts") + ", " +
          span_of(b->first, b->last) + " UTC\n");
  }
  return 0;
}

constexpr Option kResultsOptions[] = {
    {"csv", nullptr, &Context::csv},
    {"attempts", nullptr, &Context::attempts},
    {"questions", nullptr, &Context::questions},
    {"all-attempts", nullptr, &Context::all_attempts},
    {"build", &Context::build},
    {"since", &Context::since},
    {"until", &Context::until},
};

}  // namespace

std::string current_build(const std::string& dir) {
  TextFile key, bank;
  if (!open_key_and_bank(dir, &key, &bank)) return "";
  return build_identity(key, bank);
}

std::string recording_summary(const std::string& dir) {
  std::string path = dir + "/" + kRecordFile;
  Recording r = recording_of(dir);
  if (r == Recording::kNone) return "recording off: no attempt record (record on starts one)";
  std::string bytes;
  std::string lines = "its lines cannot be read";
  if (read_file(path, &bytes))
    lines = plural(std::count(bytes.begin(), bytes.end(), '\n'), "line", "lines");
  return std::string(r == Recording::kOn ? "recording on" : "recording off") + ": " + path + ", " +
         lines;
}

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
    .usage = "[--csv|--attempts|--questions] [--build ID] [--since T] [--until T]",
    .summary = "the class's results from the attempt record",
    .help =
        "Reads the lab's attempt record (see record) and shows one row for each student:\n"
        "attempts started and finished, the best and the last score, and the verdict of\n"
        "the best (satisfactory from 9 of 15). It takes the attempts on the test in the\n"
        "lab now, since two builds ask different questions.\n"
        "\n"
        "options:\n"
        "  --csv           a CSV for Moodle's gradebook (Grades > Import > CSV file): the\n"
        "                  columns username and grade, the best score out of 15\n"
        "  --attempts      a CSV of every attempt, for a spreadsheet: times, score and the\n"
        "                  fifteen questions with the answer and the right one\n"
        "  --questions     the statistics of the build, as Moodle's quiz statistics give\n"
        "                  them: the test's figures and its grade distribution, each\n"
        "                  question's facility index, standard deviation, weights,\n"
        "                  discrimination index and discriminative efficiency, how often\n"
        "                  each option was chosen, a warning where the key may be wrong,\n"
        "                  and a chart of each question's facility and efficiency; from\n"
        "                  each student's first finished attempt\n"
        "  --all-attempts  with --questions: from every finished attempt\n"
        "  --build ID      the attempts on this build (the start of its identity will\n"
        "                  do, several separated by commas), or all\n"
        "  --since T       the attempts started from T on (UTC: 2026-12-24 or\n"
        "                  2026-12-24T09:00)\n"
        "  --until T       the attempts started before T (a date alone: to its end)\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 results --since 2026-12-24 --csv > lab3.csv\n",
    .run = cmd_results};

}  // namespace quizgate
