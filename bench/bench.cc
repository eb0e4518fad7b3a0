// Each case runs next to its baseline, in one run, and a table at the end sets every
// figure beside its baseline as a ratio of the two medians:
// - whole scripted runs of quizgate against cat reading the same two files to /dev/null,
//   the instructor check's hash measured apart, and the peak memory of a large bank's run
//   against a 15-question one;
// - quizgate-admin build, check and export against an iconv pass over the same bytes (the
//   source for build, the bank and the key for the others), with build's peak memory, for
//   Aiken and for GIFT and Moodle XML in Moodle's own export layout; export to GIFT and
//   Moodle XML also against iconv of what it writes, and build of that export against the
//   same;
// - the largest build on every CPU and on one, and its parts read as build reads them on
//   threads and on one thread, on every CPU and on one, with the way build takes and why;
// - the start to the first screen against a minimal program that clears the screen;
// - the scans inside a run against plain reads and memchr over the same bytes.
//
// By default the banks are small and every case runs once, so that the benchmark stays
// quick where it only has to work (CI); --full uses banks of up to 1,000,000 questions
// and five repetitions, for the figures bench/README.md quotes.
//
// QUIZGATE_BENCH_BIN and QUIZGATE_BENCH_ADMIN_BIN, when set, name other quizgate and
// quizgate-admin binaries to run (older builds, for figures before a change); they must
// read the same settings file.
#include <benchmark/benchmark.h>
#include <crypt.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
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
#include "source_parts.h"
#include "textfile.h"

extern char** environ;

namespace quizgate {
namespace {

constexpr const char* kUserPassword = "abc123";
constexpr const char* kInstructorPassword = "Pr0f!x";

bool full = false;             // --full: bench/README.md's sizes and repetitions
std::vector<int> run_sizes;    // banks of the whole runs and the scans
std::vector<int> admin_sizes;  // tests of the quizgate-admin cases
int large = 0;                 // the largest bank of a run

std::string from_env(const char* name, const char* fallback) {
  const char* other = getenv(name);
  return other != nullptr && *other != '\0' ? other : fallback;
}

std::string quizgate_bin() {
  return from_env("QUIZGATE_BENCH_BIN", QUIZGATE_BIN);
}

std::string admin_bin() {
  return from_env("QUIZGATE_BENCH_ADMIN_BIN", QUIZGATE_ADMIN_BIN);
}

std::string in_bench_dir(const std::string& name) {
  mkdir(QUIZGATE_BENCH_DIR, 0755);
  std::string dir = std::string(QUIZGATE_BENCH_DIR) + "/" + name;
  mkdir(dir.c_str(), 0755);
  return dir;
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Question q as the generated tests hold it, in Aiken and in the bank's layout (the one
// build writes for it).
void write_aiken(FILE* f, int q) {
  fprintf(f,
          "Question %d: which of these is the right answer?\nA. first\nB. second\nC. third\nD. "
          "fourth\nANSWER: %c\n\n",
          q, 'A' + q % 4);
}

void write_bank_text(FILE* f, int q) {
  fprintf(f,
          "\n\nQuestion %d: which of these is the right answer?\n\n1. first\n2. second\n3. "
          "third\n4. fourth\n%c",
          q, kSeparator);
}

void write_password_and_keys(const std::string& dir) {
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

// A lab directory with a generated bank and key of n questions, made once per size.
const std::string& lab(int n) {
  static std::map<int, std::string> labs;
  auto it = labs.find(n);
  if (it != labs.end()) return it->second;
  std::string dir = in_bench_dir("lab-" + std::to_string(n));
  if (!exists(dir + "/keys")) {
    // Written piece by piece, so that this process stays small.
    FILE* bank = fopen((dir + "/" + kQuestionBankFile).c_str(), "w");
    FILE* key = fopen((dir + "/" + kAnswerKeyFile).c_str(), "w");
    if (!bank || !key) abort();
    for (int q = 1; q <= n; ++q) {
      write_bank_text(bank, q);
      fputc(kAnswerCodes[static_cast<size_t>(q % 4)], key);
    }
    if (fclose(bank) != 0 || fclose(key) != 0) abort();
    write_password_and_keys(dir);
  }
  return labs[n] = dir;
}

std::string path_in(int n, const char* name) {
  return lab(n) + "/" + name;
}

// Runs args in dir with stdin from in and stdout to out, and waits for it; its exit
// status, which must be 0 unless any_status.
int spawn(const std::string& dir, const std::vector<std::string>& args, const std::string& in,
          bool any_status = false, const std::string& out = "/dev/null") {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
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
  if (!WIFEXITED(status) || (!any_status && WEXITSTATUS(status) != 0)) {
    fprintf(stderr, "%s failed in %s\n", args[0].c_str(), dir.c_str());
    abort();
  }
  return WEXITSTATUS(status);
}

// The peak memory of one run of args in KiB, measured by GNU time: a child spawned from
// here would count this process's own peak.
double peak_kib(const std::string& dir, std::vector<std::string> args, const std::string& in,
                bool any_status = false) {
  std::string out = dir + "/peak";
  args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", out});
  spawn(dir, args, in, any_status);
  // A command that fails has GNU time write "Command exited with non-zero status N" first;
  // the figure is the last line.
  FILE* f = fopen(out.c_str(), "r");
  if (f == nullptr) abort();
  long kib = -1;
  char line[256];
  while (fgets(line, sizeof line, f) != nullptr) sscanf(line, "%ld", &kib);
  fclose(f);
  if (kib < 0) abort();
  return static_cast<double>(kib);
}

// A test directory for quizgate-admin: an Aiken source of n questions, and the bank and
// key that build makes of it (so that check and export find them whatever runs first).
const std::string& admin_lab(int n) {
  static std::map<int, std::string> labs;
  auto it = labs.find(n);
  if (it != labs.end()) return it->second;
  std::string dir = in_bench_dir("admin-" + std::to_string(n));
  if (!exists(dir + "/source.txt")) {
    FILE* f = fopen((dir + "/source.txt").c_str(), "w");
    if (!f) abort();
    for (int q = 1; q <= n; ++q) write_aiken(f, q);
    if (fclose(f) != 0) abort();
    write_password_and_keys(dir);
  }
  spawn(dir, {admin_bin(), "build", "source.txt"}, "/dev/null");
  return labs[n] = dir;
}

// Question q as Moodle's own GIFT export writes a multiple-choice question: its comment, a
// title, HTML text, each answer with its feedback, and general feedback.
void write_gift(FILE* f, int q) {
  fprintf(f,
          "// question: %d  name: Question %d\n::Question %d::[html]<p>Question %d: which of "
          "these is the right answer?</p>{\n",
          q, q, q, q);
  const char* options[] = {"first", "second", "third", "fourth"};
  for (int k = 0; k < 4; ++k)
    fprintf(f, "\t%c<p>%s</p>#<p>%s</p>\n", k == q % 4 ? '=' : '~', options[k],
            k == q % 4 ? "Right." : "Not quite.");
  fprintf(f, "\t####<p>Because of rule %d.</p>\n}\n\n", q);
}

// Question q as Moodle's own XML export writes a multiple-choice question: texts in CDATA
// and every feedback element Moodle writes.
void write_moodle_xml(FILE* f, int q) {
  fprintf(f,
          "<!-- question: %d  -->\n  <question type=\"multichoice\">\n    <name>\n      "
          "<text>Question %d</text>\n    </name>\n    <questiontext format=\"html\">\n      "
          "<text><![CDATA[<p>Question %d: which of these is the right answer?</p>]]></text>\n"
          "    </questiontext>\n    <generalfeedback format=\"html\">\n      <text><![CDATA[<p>"
          "Because of rule %d.</p>]]></text>\n    </generalfeedback>\n    <defaultgrade>1.0000000"
          "</defaultgrade>\n    <penalty>0.3333333</penalty>\n    <hidden>0</hidden>\n    "
          "<idnumber></idnumber>\n    <single>true</single>\n    <shuffleanswers>true"
          "</shuffleanswers>\n    <answernumbering>abc</answernumbering>\n    "
          "<showstandardinstruction>0</showstandardinstruction>\n    <correctfeedback "
          "format=\"html\">\n      <text>Your answer is correct.</text>\n    </correctfeedback>\n"
          "    <partiallycorrectfeedback format=\"html\">\n      <text>Your answer is partially "
          "correct.</text>\n    </partiallycorrectfeedback>\n    <incorrectfeedback "
          "format=\"html\">\n      <text>Your answer is incorrect.</text>\n    "
          "</incorrectfeedback>\n    <shownumcorrect/>\n",
          q, q, q, q);
  const char* options[] = {"first", "second", "third", "fourth"};
  for (int k = 0; k < 4; ++k)
    fprintf(f,
            "    <answer fraction=\"%s\" format=\"html\">\n      <text><![CDATA[<p>%s</p>]]>"
            "</text>\n      <feedback format=\"html\">\n        <text><![CDATA[<p>%s</p>]]></text>"
            "\n      </feedback>\n    </answer>\n",
            k == q % 4 ? "100" : "0", options[k], k == q % 4 ? "Right." : "Not quite.");
  fprintf(f, "  </question>\n\n");
}

// A test directory with a source of n questions in Moodle's own export layout, "gift" or
// "xml", which build reads in its runs.
const std::string& moodle_lab(const std::string& format, int n) {
  static std::map<std::pair<std::string, int>, std::string> labs;
  auto it = labs.find({format, n});
  if (it != labs.end()) return it->second;
  std::string dir = in_bench_dir(format + "-" + std::to_string(n));
  std::string source = dir + "/source." + format;
  if (!exists(source)) {
    FILE* f = fopen((source + ".new").c_str(), "w");
    if (!f) abort();
    if (format == "xml")
      fprintf(f,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n<!-- question: 0  -->\n"
              "  <question type=\"category\">\n    <category>\n      <text>$course$/top/"
              "Default</text>\n    </category>\n  </question>\n\n");
    else
      fprintf(f,
              "// question: 0  name: Switch category to $course$/top/Default\n$CATEGORY: "
              "$course$/top/Default\n\n\n");
    for (int q = 1; q <= n; ++q) (format == "xml" ? write_moodle_xml : write_gift)(f, q);
    if (format == "xml") fprintf(f, "</quiz>\n");
    if (fclose(f) != 0 || rename((source + ".new").c_str(), source.c_str()) != 0) abort();
    write_password_and_keys(dir);
  }
  return labs[{format, n}] = dir;
}

// A course of n questions in Moodle's GIFT export layout as kCourseUnits files, unit01.gift
// to unit20.gift, each its own category: the first half under "Term 1", the rest under
// "Term 2".
constexpr int kCourseUnits = 20;
const std::string& course_lab(int n) {
  static std::map<int, std::string> labs;
  auto it = labs.find(n);
  if (it != labs.end()) return it->second;
  std::string dir = in_bench_dir("course-" + std::to_string(n));
  for (int unit = 1, q = 1; unit <= kCourseUnits; ++unit) {
    char name[32];
    std::snprintf(name, sizeof name, "/unit%02d.gift", unit);
    std::string source = dir + name;
    int last = n * unit / kCourseUnits;
    if (exists(source)) {
      q = last + 1;
      continue;
    }
    FILE* f = fopen((source + ".new").c_str(), "w");
    if (!f) abort();
    fprintf(f, "$CATEGORY: $course$/top/Term %d/Unit %d\n\n", unit <= kCourseUnits / 2 ? 1 : 2,
            unit);
    for (; q <= last; ++q) write_gift(f, q);
    if (fclose(f) != 0 || rename((source + ".new").c_str(), source.c_str()) != 0) abort();
  }
  write_password_and_keys(dir);
  return labs[n] = dir;
}

std::vector<std::string> course_files() {
  std::vector<std::string> files;
  for (int unit = 1; unit <= kCourseUnits; ++unit) {
    char name[32];
    std::snprintf(name, sizeof name, "unit%02d.gift", unit);
    files.emplace_back(name);
  }
  return files;
}

// The export of the Aiken test of n questions in format "gift" or "xml", written once by the
// quizgate-admin under test into a test directory of its own, with the bank and key that
// build makes of it there: the same bytes as the test it came from, or the benchmark stops.
const std::string& export_lab(const std::string& format, int n) {
  static std::map<std::pair<std::string, int>, std::string> labs;
  auto it = labs.find({format, n});
  if (it != labs.end()) return it->second;
  const std::string& from = admin_lab(n);
  std::string dir = in_bench_dir("export-" + format + "-" + std::to_string(n));
  std::string source = "source." + format;
  spawn(from, {admin_bin(), "export", "--format", format}, "/dev/null", false, dir + "/" + source);
  write_password_and_keys(dir);
  spawn(dir, {admin_bin(), "build", source}, "/dev/null");
  for (const char* name : {kQuestionBankFile, kAnswerKeyFile}) {
    std::string a, b, err;
    if (!read_file(from + "/" + name, &a, &err) || !read_file(dir + "/" + name, &b, &err) ||
        a != b) {
      fprintf(stderr, "%s built from its %s export differs from %s's\n", name, format.c_str(),
              from.c_str());
      abort();
    }
  }
  return labs[{format, n}] = dir;
}

// A test whose first question is one line of 1 MB of words, the other 14 short.
const std::string& long_line_lab() {
  static std::string dir;
  if (!dir.empty()) return dir;
  dir = in_bench_dir("long-line");
  if (!exists(dir + "/source.txt")) {
    FILE* f = fopen((dir + "/source.txt").c_str(), "w");
    if (!f) abort();
    std::string line;
    for (unsigned w = 1; line.size() < 1000000; ++w)
      line += "word" + std::to_string(w * 2654435761u % 100000) + " ";
    line.resize(1000000);
    line.back() = 'x';
    fprintf(f, "%s\nA. one\nB. two\nC. three\nD. four\nANSWER: A\n\n", line.c_str());
    for (int q = 2; q <= 15; ++q) write_aiken(f, q);
    if (fclose(f) != 0) abort();
  }
  return dir;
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
  if (!replace_file(conf, "instructor_password = " + instructor_hash(prefix) + "\n", &err)) abort();
  written = prefix;
}

void set_bytes(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(state.iterations() * bytes);
}

std::int64_t file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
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

// One question from the middle of the bank, the bank opened again as the review does: its
// cost should not depend on the bank's size.
void ShowQuestion(benchmark::State& state, int n) {
  std::string path = path_in(n, kQuestionBankFile);
  std::vector<std::int64_t> q = {n / 2 + 1}, start(1);
  {
    TextFile g;
    g.open(path);
    if (!build_positions(g, n, q, start)) abort();
  }
  for (auto _ : state) {
    TextFile again;
    again.open(path);
    benchmark::DoNotOptimize(question_text(again, start[0]));
  }
}

// A whole scripted run: password, 15 answers, the review; the settings name a hash of the
// method given. Its peak memory goes into a counter.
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

// quizgate-admin's command on the test of n questions (check reports the missing
// instructor password, so its status is not asked), its peak memory in a counter.
void Admin(benchmark::State& state, const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), admin_bin());
  for (auto _ : state) spawn(dir, args, "/dev/null", true);
  state.counters["peak_KiB"] = peak_kib(dir, args, "/dev/null", true);
}

// The baseline of the admin commands: iconv from UTF-8 to UTF-8 over the same bytes. The
// bank's separators are no UTF-8, so over the bank iconv is told to go on past them (-c).
void Iconv(benchmark::State& state, const std::string& dir, std::vector<std::string> files) {
  std::vector<std::string> args = {"/usr/bin/iconv", "-c", "-f", "UTF-8", "-t", "UTF-8"};
  std::int64_t bytes = 0;
  for (const std::string& f : files) {
    args.push_back(f);
    bytes += file_size(dir + "/" + f);
  }
  for (auto _ : state) spawn(dir, args, "/dev/null", true);
  set_bytes(state, bytes);
}

// While one lives, this thread, the threads it starts and the processes it spawns run on
// one CPU only, the first of those the benchmark may run on: as under taskset -c.
class OnOneCpu {
 public:
  OnOneCpu() {
    if (sched_getaffinity(0, sizeof all_, &all_) != 0) abort();
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &all_)) {
        CPU_SET(cpu, &one);
        break;
      }
    if (sched_setaffinity(0, sizeof one, &one) != 0) abort();
  }
  ~OnOneCpu() { sched_setaffinity(0, sizeof all_, &all_); }
  OnOneCpu(const OnOneCpu&) = delete;
  OnOneCpu& operator=(const OnOneCpu&) = delete;

 private:
  cpu_set_t all_;
};

// build of the Aiken test of n questions on one CPU, where it reads its parts on the
// caller's thread alone (part_threads).
void BuildOnOneCpu(benchmark::State& state, int n) {
  OnOneCpu pinned;
  Admin(state, admin_lab(n), {"build", "source.txt"});
}

// The threads a build on all CPUs reads a large source's parts with.
int all_cpu_threads() {
  return part_threads(std::int64_t{1} << 40);
}

// The reading of the Aiken test's parts as build reads them, in process, on `threads`
// threads (1: the caller's alone), on every CPU or one: the choice part_threads makes,
// measured both ways. Each part is taken as build takes it, its bank bytes copied out.
void ReadParts(benchmark::State& state, int n, int threads, bool one_cpu) {
  std::unique_ptr<OnOneCpu> pinned;
  if (one_cpu) pinned = std::make_unique<OnOneCpu>();
  std::string path = admin_lab(n) + "/source.txt", bank;
  for (auto _ : state) {
    SourceParts parts;
    std::string err;
    if (!parts.open(path, SourceFormat::kAiken, &err)) abort();
    bank.clear();
    read_parts(
        parts, SourceFormat::kAiken, {}, [&](ReadPart& r) { bank += r.bank; }, threads);
    benchmark::DoNotOptimize(bank.data());
  }
  set_bytes(state, file_size(path));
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
      // By the case's name and arguments, without the "real_time" that UseRealTime adds.
      const benchmark::BenchmarkName& n = run.run_name;
      Figure& f = figures[n.function_name + (n.args.empty() ? "" : "/" + n.args)];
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
  if (seconds >= 1)
    snprintf(buf, sizeof buf, "%.3g s", seconds);
  else if (seconds >= 1e-3)
    snprintf(buf, sizeof buf, "%.3g ms", seconds * 1e3);
  else
    snprintf(buf, sizeof buf, "%.3g us", seconds * 1e6);
  return buf;
}

std::string count(int n) {
  std::string s = std::to_string(n);
  for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3)
    s.insert(static_cast<size_t>(at), ",");
  return s;
}

// One line of the table: what, the ratio and the two figures it comes from.
// A figure or its baseline that was not run (left out by a filter) shows as such.
void ratio(const std::string& what, double figure, double baseline,
           const std::string& detail = "") {
  if (std::isnan(figure) || std::isnan(baseline))
    return (void)std::printf("| %s | not run | |\n", what.c_str());
  std::printf("| %s | %.2fx | %s / %s%s |\n", what.c_str(), figure / baseline,
              shown(figure).c_str(), shown(baseline).c_str(), detail.c_str());
}

void memory(const std::string& what, double figure_kib, double baseline_kib) {
  if (std::isnan(figure_kib) || std::isnan(baseline_kib))
    return (void)std::printf("| %s | not run | |\n", what.c_str());
  std::printf("| %s | %+.0f KiB | %.0f KiB / %.0f KiB |\n", what.c_str(), figure_kib - baseline_kib,
              figure_kib, baseline_kib);
}

// The build of the largest test on every CPU and on one beside iconv, its parts read with
// threads and without on each, and the way part_threads takes with why.
void print_thread_choice(const Medians& m) {
  int most = admin_sizes.back();
  std::string at = "/" + std::to_string(most), threads = std::to_string(all_cpu_threads());
  int taken = part_threads(file_size(admin_lab(most) + "/source.txt"));  // by build, here
  ratio("`quizgate-admin build`, " + count(most) + " questions, all CPUs (" +
            std::to_string(taken) + (taken == 1 ? " thread reads" : " threads read") +
            " its parts), against `iconv` of the source",
        m.time("Build" + at), m.time("IconvSource" + at));
  ratio("`quizgate-admin build`, " + count(most) +
            " questions, one CPU (its parts read in turn), against `iconv` of the source",
        m.time("BuildOnOneCpu" + at), m.time("IconvSource" + at));
  double speedup = NAN;
  for (const char* cpus : {"all_cpus", "one_cpu"}) {
    std::string read = std::string("ReadParts/") + cpus + "/threads:";
    double on_threads = m.time(read + threads + at), in_turn = m.time(read + "1" + at);
    ratio(std::string("its parts read as build reads them, ") +
              (cpus == std::string("all_cpus") ? "all CPUs" : "one CPU") + ", " + threads +
              " threads against one",
          on_threads, in_turn);
    if (cpus == std::string("all_cpus")) speedup = in_turn / on_threads;
  }
  if (!std::isnan(speedup))
    std::printf(
        "| the way build takes here | %s | threads make the reading %.2fx as fast on all CPUs; "
        "build takes them with more than one CPU and a source of 2 MiB or more, where they "
        "pay 1.5x or more |\n",
        taken > 1 ? "threads" : "one thread", speedup);
}

void print_table(const Medians& m) {
  std::string big = "/" + std::to_string(large), small = "/15";
  std::printf("\nMedians of this run, each beside its baseline (%ld cores online):\n\n",
              sysconf(_SC_NPROCESSORS_ONLN));
  if (!full)
    std::printf(
        "(A short run, each case once on small tests: the figures are rough. --full gives "
        "bench/README.md's.)\n\n");
  std::printf("| what | ratio | figure / baseline |\n|---|---|---|\n");
  for (const char* method : {"yescrypt", "sha512"}) {
    double check = m.time(std::string("InstructorCheck/") + method);
    for (int n : {15, large}) {
      std::string run = std::string("ProcessRun/") + method + "/" + std::to_string(n);
      double whole = m.time(run);
      ratio("whole run, " + count(n) + " questions, less the " + method +
                " check, against `cat` of its two files",
            whole - check, m.time("CatFiles/" + std::to_string(n)),
            " (" + shown(whole) + " less " + shown(check) + ")");
    }
  }
  // What the large bank adds to a run against what it adds to cat: free of the hash, which
  // costs a fresh process more than the in-process figure above says.
  for (const char* method : {"yescrypt", "sha512"}) {
    std::string run = std::string("ProcessRun/") + method;
    ratio("what " + count(large) + " questions add to a run (" + method +
              ") against what they add to `cat`",
          m.time(run + big) - m.time(run + small),
          m.time("CatFiles" + big) - m.time("CatFiles" + small));
  }
  for (const char* method : {"sha512", "yescrypt"})
    memory(std::string("peak memory of a run (") + method + "), " + count(large) +
               " questions against 15",
           m.peak(std::string("ProcessRun/") + method + big),
           m.peak(std::string("ProcessRun/") + method + small));
  for (int n : admin_sizes) {
    std::string at = "/" + std::to_string(n);
    ratio("`quizgate-admin build`, " + count(n) + " questions, against `iconv` of the source",
          m.time("Build" + at), m.time("IconvSource" + at));
    ratio("`quizgate-admin check`, " + count(n) + " questions, against `iconv` of bank and key",
          m.time("Check" + at), m.time("IconvBank" + at));
    ratio("`quizgate-admin export`, " + count(n) + " questions, against `iconv` of bank and key",
          m.time("Export" + at), m.time("IconvBank" + at));
  }
  print_thread_choice(m);
  for (const char* what : {"Build", "Check", "Export"}) {
    std::string line;
    for (int n : admin_sizes) {
      char buf[64];
      snprintf(buf, sizeof buf, "%s%.0f ns", line.empty() ? "" : ", ",
               m.time(std::string(what) + "/" + std::to_string(n)) / n * 1e9);
      line += buf;
    }
    std::printf(
        "| time a question, `%s`, at %s questions | %s | |\n", what,
        [&] {
          std::string s;
          for (int n : admin_sizes) s += (s.empty() ? "" : " / ") + count(n);
          return s;
        }()
            .c_str(),
        line.c_str());
  }
  for (int n : admin_sizes)
    std::printf("| peak memory of `build`, %s questions (%.1f MiB source) | %.1f MiB | |\n",
                count(n).c_str(),
                static_cast<double>(file_size(admin_lab(n) + "/source.txt")) / (1 << 20),
                m.peak("Build/" + std::to_string(n)) / 1024);
  // GIFT and Moodle XML in Moodle's own export layout, beside Aiken's rows; the exports of
  // the Aiken test's bank in each.
  for (const char* format : {"gift", "xml"}) {
    std::string name = format == std::string("gift") ? "GIFT" : "Moodle XML";
    std::string cap = format == std::string("gift") ? "Gift" : "Xml";
    for (int n : admin_sizes) {
      std::string at = "/" + std::to_string(n);
      ratio("`quizgate-admin build` of " + name + ", " + count(n) +
                " questions, against `iconv` of the source",
            m.time("Build" + cap + at), m.time("Iconv" + cap + at));
      // The bound is on an export against iconv of what it writes; the bank it reads is
      // another size (Moodle XML writes some nine times its bytes), shown beside it.
      ratio("`quizgate-admin export --format " + std::string(format) + "`, " + count(n) +
                " questions, against `iconv` of what it writes",
            m.time("Export" + cap + at), m.time("IconvExport" + cap + at));
      ratio("`quizgate-admin export --format " + std::string(format) + "`, " + count(n) +
                " questions, against `iconv` of bank and key",
            m.time("Export" + cap + at), m.time("IconvBank" + at));
      ratio("`quizgate-admin build` of that export, " + count(n) +
                " questions, against `iconv` of it",
            m.time("BuildExport" + cap + at), m.time("IconvExport" + cap + at));
    }
    for (int n : admin_sizes) {
      std::string at = "/" + std::to_string(n);
      std::printf(
          "| peak memory of `build` of %s, %s questions (%.1f MiB source) / of `export "
          "--format %s` | %.1f MiB / %.1f MiB | |\n",
          name.c_str(), count(n).c_str(),
          static_cast<double>(file_size(moodle_lab(format, n) + "/source." + format)) / (1 << 20),
          format, m.peak("Build" + cap + at) / 1024, m.peak("Export" + cap + at) / 1024);
    }
  }
  for (int n : admin_sizes) {
    std::string at = "/" + std::to_string(n);
    ratio("`quizgate-admin build` of a course of " + std::to_string(kCourseUnits) +
              " GIFT files, " + count(n) + " questions, against `iconv` of them",
          m.time("BuildCourse" + at), m.time("IconvCourse" + at));
    ratio("`quizgate-admin build --category` of half of it, " + count(n) +
              " questions read, against `iconv` of them",
          m.time("BuildCourseTerm" + at), m.time("IconvCourse" + at));
  }
  ratio("`build` of a 1 MB one-line question (and 14 short), against `iconv` of it",
        m.time("BuildLongLine"), m.time("IconvLongLine"));
  ratio("start to the first screen against the minimal program", m.time("FirstScreen"),
        m.time("MinimalClearScreen"));
  ratio("`build_positions` for a run (15 starts), " + count(large) + " questions, against reads",
        m.time("BuildStarts" + big), m.time("PlainRead" + big));
  ratio("`build_positions`, every start, " + count(large) + " questions, against `memchr`",
        m.time("BuildPositions" + big), m.time("MemchrBank" + big));
  ratio("`count_entries`, " + count(large) + " entries, against `memchr`",
        m.time("CountEntries" + big), m.time("MemchrKey" + big));
  ratio("showing a question, bank of " + count(large) + " against 15", m.time("ShowQuestion" + big),
        m.time("ShowQuestion" + small));
}

// The largest test's build on one CPU, and its parts read on threads and on one, on every
// CPU and on one.
void register_thread_choice() {
  using benchmark::RegisterBenchmark;
  auto ms = benchmark::kMillisecond;
  int most = admin_sizes.back();
  std::string at = "/" + std::to_string(most);
  RegisterBenchmark(("BuildOnOneCpu" + at).c_str(), BuildOnOneCpu, most)->Unit(ms)->UseRealTime();
  for (bool one_cpu : {false, true})
    for (int threads : {all_cpu_threads(), 1})
      RegisterBenchmark((std::string("ReadParts/") + (one_cpu ? "one_cpu" : "all_cpus") +
                         "/threads:" + std::to_string(threads) + at)
                            .c_str(),
                        ReadParts, most, threads, one_cpu)
          ->Unit(ms)
          ->UseRealTime();
}

void register_all() {
  using benchmark::RegisterBenchmark;
  auto name = [](const std::string& what, int n) { return what + "/" + std::to_string(n); };
  auto ms = benchmark::kMillisecond;
  // The cases that spawn a process spend next to no processor time of their own: each is
  // run for as long as its wall-clock time says, which is the time the table shows.
  for (int n : run_sizes) {
    RegisterBenchmark(name("PlainRead", n).c_str(), PlainRead, n);
    RegisterBenchmark(name("BuildStarts", n).c_str(), BuildStarts, n);
    RegisterBenchmark(name("BuildPositions", n).c_str(), BuildPositions, n);
    RegisterBenchmark(name("MemchrBank", n).c_str(), MemchrBank, n);
    RegisterBenchmark(name("CountEntries", n).c_str(), CountEntries, n);
    RegisterBenchmark(name("MemchrKey", n).c_str(), MemchrKey, n);
    RegisterBenchmark(name("ShowQuestion", n).c_str(), ShowQuestion, n);
  }
  // Each whole run right beside cat over the same files.
  for (int n : run_sizes) {
    for (const char* method : {"yescrypt", "sha512"})
      RegisterBenchmark(name(std::string("ProcessRun/") + method, n).c_str(), ProcessRun, n,
                        std::string(method == std::string("sha512") ? "$6$" : "$y$"))
          ->Unit(ms)
          ->UseRealTime();
    RegisterBenchmark(name("CatFiles", n).c_str(), CatFiles, n)->Unit(ms)->UseRealTime();
  }
  RegisterBenchmark("InstructorCheck/yescrypt", InstructorCheck, std::string("$y$"))
      ->Unit(ms)
      ->UseRealTime();
  RegisterBenchmark("InstructorCheck/sha512", InstructorCheck, std::string("$6$"))
      ->Unit(ms)
      ->UseRealTime();
  RegisterBenchmark("FirstScreen", FirstScreen)->Unit(ms)->UseRealTime();
  RegisterBenchmark("MinimalClearScreen", MinimalClearScreen)->Unit(ms)->UseRealTime();
  // Each admin command beside iconv over its input.
  for (int n : admin_sizes) {
    const std::string& dir = admin_lab(n);
    RegisterBenchmark(name("IconvSource", n).c_str(), Iconv, dir,
                      std::vector<std::string>{"source.txt"})
        ->Unit(ms)
        ->UseRealTime();
    RegisterBenchmark(name("Build", n).c_str(), Admin, dir,
                      std::vector<std::string>{"build", "source.txt"})
        ->Unit(ms)
        ->UseRealTime();
    RegisterBenchmark(name("IconvBank", n).c_str(), Iconv, dir,
                      std::vector<std::string>{kQuestionBankFile, kAnswerKeyFile})
        ->Unit(ms)
        ->UseRealTime();
    RegisterBenchmark(name("Check", n).c_str(), Admin, dir, std::vector<std::string>{"check"})
        ->Unit(ms)
        ->UseRealTime();
    RegisterBenchmark(name("Export", n).c_str(), Admin, dir, std::vector<std::string>{"export"})
        ->Unit(ms)
        ->UseRealTime();
  }
  register_thread_choice();
  for (const char* format : {"gift", "xml"}) {
    std::string cap = format == std::string("gift") ? "Gift" : "Xml";
    for (int n : admin_sizes) {
      const std::string& dir = moodle_lab(format, n);
      std::string source = std::string("source.") + format;
      RegisterBenchmark(name("Iconv" + cap, n).c_str(), Iconv, dir,
                        std::vector<std::string>{source})
          ->Unit(ms)
          ->UseRealTime();
      RegisterBenchmark(name("Build" + cap, n).c_str(), Admin, dir,
                        std::vector<std::string>{"build", source})
          ->Unit(ms)
          ->UseRealTime();
      RegisterBenchmark(name("Export" + cap, n).c_str(), Admin, admin_lab(n),
                        std::vector<std::string>{"export", "--format", format})
          ->Unit(ms)
          ->UseRealTime();
      const std::string& exported = export_lab(format, n);
      RegisterBenchmark(name("IconvExport" + cap, n).c_str(), Iconv, exported,
                        std::vector<std::string>{source})
          ->Unit(ms)
          ->UseRealTime();
      RegisterBenchmark(name("BuildExport" + cap, n).c_str(), Admin, exported,
                        std::vector<std::string>{"build", source})
          ->Unit(ms)
          ->UseRealTime();
    }
  }
  // A course of many files, whole and one term of it (half its questions, by category).
  for (int n : admin_sizes) {
    const std::string& course = course_lab(n);
    std::vector<std::string> all = course_files(), build = {"build"},
                             term = {"build", "--category", "Term 1"};
    build.insert(build.end(), all.begin(), all.end());
    term.insert(term.end(), all.begin(), all.end());
    RegisterBenchmark(name("IconvCourse", n).c_str(), Iconv, course, all)->Unit(ms)->UseRealTime();
    RegisterBenchmark(name("BuildCourse", n).c_str(), Admin, course, build)
        ->Unit(ms)
        ->UseRealTime();
    RegisterBenchmark(name("BuildCourseTerm", n).c_str(), Admin, course, term)
        ->Unit(ms)
        ->UseRealTime();
  }
  const std::string& dir = long_line_lab();
  RegisterBenchmark("IconvLongLine", Iconv, dir, std::vector<std::string>{"source.txt"})
      ->Unit(ms)
      ->UseRealTime();
  RegisterBenchmark("BuildLongLine", Admin, dir, std::vector<std::string>{"build", "source.txt"})
      ->Unit(ms)
      ->UseRealTime();
}

}  // namespace
}  // namespace quizgate

int main(int argc, char** argv) {
  using namespace quizgate;
  std::vector<char*> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--full")
      full = true;
    else
      args.push_back(argv[i]);
  }
  run_sizes = full ? std::vector<int>{15, 10000, 1000000} : std::vector<int>{15, 10000};
  admin_sizes = full ? std::vector<int>{10000, 100000, 1000000} : std::vector<int>{1000, 10000};
  large = run_sizes.back();
  // The figures of bench/README.md: medians of five repetitions. Otherwise one short run of each.
  std::vector<char*> defaults;
  static char reps[] = "--benchmark_repetitions=5",
              aggregates[] = "--benchmark_report_aggregates_only=true",
              quick[] = "--benchmark_min_time=0.02";
  if (full) {
    defaults = {reps, aggregates};
  } else {
    defaults = {quick};
  }
  args.insert(args.begin() + 1, defaults.begin(), defaults.end());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::AddCustomContext("quizgate", quizgate_bin());
  benchmark::AddCustomContext("quizgate-admin", admin_bin());
  register_all();
  Medians medians;
  benchmark::RunSpecifiedBenchmarks(&medians);
  print_table(medians);
  benchmark::Shutdown();
  return 0;
}
