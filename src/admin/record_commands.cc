// The record's commands: record turns the attempt record on and off, results reports from
// it (the table of students, the CSV files, the statistics, the page). Each report of
// results takes the attempts of one pass over the record as they come.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "atomic_write.h"
#include "attempt_record.h"
#include "bank_layout.h"
#include "commands.h"
#include "given_time.h"
#include "html_report.h"
#include "lab_setup.h"
#include "opened_bank.h"
#include "quiz_statistics.h"
#include "record_queries.h"
#include "record_reader.h"
#include "report_output.h"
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

// The date of today on the machine's clock, YYYY-MM-DD.
std::string local_date() {
  time_t now = time(nullptr);
  struct tm t {};
  char text[16] = "";
  if (localtime_r(&now, &t) == nullptr || strftime(text, sizeof text, "%Y-%m-%d", &t) == 0)
    return utc_time(now).substr(0, 10);
  return text;
}

// Starts a fresh record in the lab ctx.dir of group, recording on, and keeps the old one, if
// any, under a name of its own (results-DATE.log, or results-DATE-N.log where that is
// taken), for the instructor alone. The old record gets its second name before the fresh
// one takes the first: quizgate always finds a record, the old one or the fresh one. The
// exit status, with any fault reported.
int start_new_record(const Context& ctx, gid_t group) {
  std::string path = ctx.data_path(kRecordFile);
  struct stat st {};
  bool old = lstat(path.c_str(), &st) == 0;
  if (!old && errno != ENOENT) {
    error(error_text("cannot read", path));
    return 1;
  }
  if (old && (!S_ISREG(st.st_mode) || (st.st_uid != geteuid() && geteuid() != 0))) {
    error(path + ": not a file of yours; remove it and turn recording on again");
    return 1;
  }
  // A directory that takes no new file would have the fresh record written into the old
  // one's bytes, which are then the kept record's too.
  if (access(ctx.dir.c_str(), W_OK | X_OK) != 0) {
    error(error_text("cannot make a file in", ctx.dir));
    return 1;
  }
  std::string kept;
  for (int n = 1; old && kept.empty(); ++n) {
    std::string name =
        ctx.dir + "/results-" + local_date() + (n > 1 ? "-" + std::to_string(n) : "") + ".log";
    if (link(path.c_str(), name.c_str()) == 0)
      kept = name;
    else if (errno != EEXIST || n >= 1000) {
      error(error_text("cannot keep the old record as", name));
      return 1;
    }
  }
  std::string err;
  if (!replace_file(path, "", FileAccess{kRecordOnMode, group}, &err)) {
    if (!kept.empty()) unlink(kept.c_str());  // the old record is still the lab's
    error(err);
    return 1;
  }
  // A quizgate that opened the old record before the swap may still add its line to it.
  if (!kept.empty() && chmod(kept.c_str(), kRecordOffMode) != 0) {
    error(error_text("cannot make the old record yours alone:", kept));
    return 1;
  }
  sync_directory(ctx.dir);
  confirm(ctx, (kept.empty()
                    ? std::string("there was no record; ")
                    : "the old record is kept as " + kept +
                          ", for you alone to read (results --record " + kept + " reads it); ") +
                   "recording on in a fresh " + path);
  return 0;
}

int cmd_record(Context& ctx) {
  std::string path = ctx.data_path(kRecordFile);
  if (ctx.args.empty()) {
    out(recording_summary(ctx.dir) + "\n");
    return 0;
  }
  const std::string& what = ctx.args[0];
  if (what != "on" && what != "off" && what != "new") {
    error("record takes on, off or new, not '" + what + "'");
    return 2;
  }
  bool on = what != "off";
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
  if (what == "new") return start_new_record(ctx, group);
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
  return ctx.args.empty() || ctx.args[0] == "on" || ctx.args[0] == "off" || ctx.args[0] == "new";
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
  // A time as given, and in UTC (as the record and the reports give times) unless it was.
  auto given = [](const std::string& text, std::int64_t seconds) {
    return text.ends_with('Z') ? text
                               : text + " (" + utc_time(seconds, TimeText::kMinutes) + " UTC)";
  };
  if (!ctx.since.empty()) h += ", finished from " + given(ctx.since, filter.since);
  if (!ctx.until.empty()) h += ", until " + given(ctx.until, filter.until);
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
  for (const CappedMark& m : c.capped)
    error_at(path, 0,
             "warning: quizgate stopped recording " + shown(m.user) + "'s attempts at " +
                 utc_time(m.time, TimeText::kMinutes) +
                 " UTC, at their share of the record (check names the loop)");
  if (c.no_space > 0)
    error_at(path, 0,
             "warning: short free space kept attempts out " + plural(c.no_space, "time", "times") +
                 ", first at " + utc_time(c.first_no_space, TimeText::kMinutes) + " UTC");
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
  for (auto [text, end, seconds] :
       {std::tuple{&ctx.since, false, &filter.since}, std::tuple{&ctx.until, true, &filter.until}})
    if (!text->empty() && !parse_given_time(*text, end, seconds)) {
      error(
          "a time is YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], the machine's local time unless "
          "a zone follows (Z, +01:00, -0500), not '" +
          *text + "'");
      return 2;
    }
  return 0;
}

// The record that cannot be read, reported; the exit status.
int unreadable_record(const Context& ctx, const std::string& path, const std::string& err) {
  if (errno == ENOENT && ctx.record.empty())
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

// Each student's attempts on the page, at the student's place in the pass's StudentTally
// (see tally), so that the page needs no look-up of its own.
using PageAttempts = std::vector<std::vector<AttemptMark>>;

// One attempt on its student's row of the page. A record's times are of the years 1970 to
// 9999, which a mark holds.
void add_to_page(const Attempt& a, bool late, std::vector<AttemptMark>* row) {
  std::int64_t time = a.finished >= 0 ? a.finished : a.started;
  row->push_back({static_cast<std::uint32_t>(time / 60), static_cast<std::int8_t>(a.score), late});
}

// What the lab's bank shows of each question (see BankQuestion) where the statistics are of
// the build in the lab now; nothing for an older build, whose bank is gone, nor where a build
// replaced the bank since the record was read. False, with the reason reported, where the
// bank cannot be read.
bool bank_questions(const Context& ctx, const ResultsRun& run, std::vector<BankQuestion>* out) {
  const AttemptFilter& filter = run.filter;
  if (filter.builds.size() != 1 || run.current.empty() || filter.builds[0] != run.current)
    return true;
  OpenedBank b;
  if (!open_bank(ctx, &b)) return false;
  if (build_identity(b.key, b.bank) != run.current) return true;
  out->resize(static_cast<size_t>(b.question_count) + 1);
  std::string shown;
  for (std::int64_t q = 1; q <= b.question_count; ++q) {
    b.shown_into(q, &shown);
    (*out)[static_cast<size_t>(q)] = {bank_text_options(shown), question_lines(shown, 240)};
  }
  return true;
}

// The lab's directory as the page names it: its absolute path, since the page is read
// away from the shell that made it.
std::string lab_path(const std::string& dir) {
  char* path = realpath(dir.c_str(), nullptr);
  if (path == nullptr) return dir;
  std::string out = path;
  std::free(path);
  return out;
}

// The page of the results, written to ctx.html (the cells moved onto it); the exit status.
int write_results_page(const Context& ctx, const ResultsRun& run,
                       const std::vector<StudentRow>& rows, const StudentTally& students,
                       PageAttempts* attempts, QuestionTally* questions,
                       const TestSummary& summary) {
  const AttemptFilter& filter = run.filter;
  ResultsPage page;
  page.title =
      "Results of " +
      (filter.builds.size() == 1 ? "build " + filter.builds[0] : std::string("every build")) +
      " in " + lab_path(ctx.dir);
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
  page.grade_distribution = grade_distribution(questions->scores);
  if (filter.builds.size() == 1) {  // the questions of two builds are not the same
    std::vector<BankQuestion> bank;
    if (!bank_questions(ctx, run, &bank)) return 1;
    std::vector<QuestionStats> stats = question_stats(std::move(*questions), bank);
    page.question_chart = question_chart(stats);
    page.question_notes = question_report_notes(stats);
    page.questions = question_report_table(stats);
    page.question_figures = question_figures_table(stats);
  }
  std::vector<std::pair<const std::string*, size_t>> listed;  // in order of the names
  for (size_t i = 0; i < attempts->size(); ++i)
    if (!(*attempts)[i].empty()) listed.emplace_back(&students.students.entries[i].first, i);
  std::sort(listed.begin(), listed.end(),
            [](const auto& a, const auto& b) { return *a.first < *b.first; });
  for (const auto& [user, place] : listed)
    page.attempts.push_back({shown(*user), std::move((*attempts)[place])});
  std::string err;
  mode_t mode = 0;
  // The page is made again from the record at will: it does not wait for the disk. It is
  // written as it is made, a piece at a time, never held whole.
  FileMaker make = [&](const PieceWriter& write) { return write_results_html(page, write); };
  if (!replace_private_file(ctx.html, make, Durability::kRemade, &mode, &err)) {
    error(err);
    return 1;
  }
  confirm(ctx, "wrote " + ctx.html + ": the results of " +
                   plural(static_cast<std::int64_t>(rows.size()), "student", "students") + ", " +
                   readers_of(mode));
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
// each question's figures and their bars; the exit status.
int write_question_stats(const Context& ctx, const ResultsRun& run, QuestionTally* questions,
                         const TestSummary& summary) {
  std::vector<BankQuestion> bank;
  if (!bank_questions(ctx, run, &bank)) return 1;
  std::array<std::int64_t, kTestLength + 1> grades = questions->scores;
  std::int64_t chosen_count = 0;
  for (std::int64_t n : grades) chosen_count += n;
  std::vector<QuestionStats> stats = question_stats(std::move(*questions), bank);
  ChartGlyphs glyphs = terminal_chart_glyphs();
  out("build " + run.filter.builds[0] + ": " +
      plural(chosen_count, choice_words(run.choice, false), choice_words(run.choice, true)) +
      "\n\nthe test:\n" + summary_text(summary_figures(summary, run.choice)) +
      "\nthe grade distribution (how many attempts scored each grade of 15):\n" +
      bar_chart(grade_distribution(grades), glyphs) + "\neach question:\n" +
      question_table(stats, kWarningAnswers) +
      "\neach question's facility and discriminative efficiency (0 to 100%):\n" +
      question_bars(question_chart(stats), glyphs));
  return 0;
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
  ChosenAttempts taken;     // one attempt a student, for the statistics of a choice of one
  QuestionTally questions;  // every attempt's part, for the statistics of every attempt
  SummaryTally summary;
  PageAttempts page_attempts;
  DayMemo day;  // of the attempts CSV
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
  // Every report of the pass has the same filter: what it says of a is worked out once.
  Verdict v = judge(filter, a);
  size_t place = tally(a, v, &pass->students);
  if (reports.statistics) {
    // A taken attempt always has a student's place: the tally counted it.
    tally(a, v.takes, place, &pass->summary);
    // Every attempt is chosen as it comes, and only its part of the statistics is kept.
    if (pass->taken.choice == AttemptChoice::kAll) {
      if (v.takes) tally_questions(a, &pass->questions);
    } else {
      choose(a, v.takes, place, &pass->taken);
    }
  }
  if (reports.page && place != kNotCounted) {
    if (place >= pass->page_attempts.size()) pass->page_attempts.resize(place + 1);
    add_to_page(a, v.late, &pass->page_attempts[place]);
  }
}

int cmd_results(Context& ctx) {
  ResultsRun run;
  run.path = ctx.record.empty() ? ctx.data_path(kRecordFile) : ctx.record;
  run.current = current_build(ctx.dir);
  if (int status = read_results_options(ctx, &run); status != 0) return status;
  if (ctx.html.empty() && !private_standard_output(ctx)) return 1;
  if (int status = resolve_builds(ctx, &run); status != 0) return status;
  const AttemptFilter& filter = run.filter;
  // One pass: each report keeps what it shows, the attempts CSV nothing.
  Pieces pieces;
  ResultsPass pass{{},
                   {filter, run.choice, {}},
                   {filter, run.choice, {}, {}, {}},
                   {},
                   {filter, run.choice, {}, {}, {}, {}},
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
  // The chosen attempts of a choice of one are known only now, in record order.
  for (const Attempt& a : chosen(std::move(pass.taken))) tally_questions(a, &pass.questions);
  if (ctx.questions)
    return write_question_stats(ctx, run, &pass.questions, test_summary(pass.summary));
  if (!ctx.html.empty())
    return write_results_page(ctx, run, rows, pass.students, &pass.page_attempts, &pass.questions,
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
    {"record", &Context::record},
};

}  // namespace

const Command kRecordCommand{
    .name = "record",
    .args = "[on|off|new]",
    .min_args = 0,
    .max_args = 1,
    .options = {},
    .usage = "",
    .summary = "turn the lab's attempt record on or off, or start anew",
    .help =
        "With on, quizgate adds a line to the lab's attempt record (results.log) when a\n"
        "student's test starts and when its last answer is scored: the time (UTC), the\n"
        "student's login name and terminal, the build of the test, the score and the\n"
        "fifteen questions with the student's answer and the right one. The record is\n"
        "yours, mode 0620 in quizgate's group: quizgate adds to it, no student can read\n"
        "a line of it. results reports from it. Outside a lab nothing is recorded.\n"
        "\n"
        "With off, quizgate adds nothing more (mode 0600), and the lines already in it\n"
        "are kept; on again goes on adding to them.\n"
        "\n"
        "With new, for a new term: the record is kept as results-YYYY-MM-DD.log (today's\n"
        "date, -2 added where that is taken), yours alone (mode 0600), and quizgate goes\n"
        "on in a fresh results.log with recording on; no attempt finds no record\n"
        "meanwhile. results --record FILE reads a kept one. To remove a record, and\n"
        "every result in it, remove its file. Without an argument, says whether\n"
        "recording is on.\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 record new\n",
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
        "         [--since T] [--until T] [--late] [--grade SCALE] [--user-map FILE]\n"
        "         [--record FILE]",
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
        "  --since T       the attempts finished from T on (2026-12-24 or\n"
        "                  2026-12-24T09:00, the machine's local time as date shows it,\n"
        "                  or with its zone: 09:00Z, 09:00+01:00), and those never\n"
        "                  finished started from T on\n"
        "  --until T       the attempts finished before T (a date alone: to its end);\n"
        "                  one started before T, finished after it is late: shown,\n"
        "                  not graded\n"
        "  --late          grade late finishes too\n"
        "  --record FILE   read FILE, a record kept by record new, in place of the lab's\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 results --since 2026-12-24 --csv > lab3.csv\n",
    .run = cmd_results};

}  // namespace quizgate
