/*
 * Runs a program in a detached tmux session so tests can send it text, keys and signals and read
 * the pane back as styled cells. Terminal and its wrapper script, hold.sh, communicate through
 * files in one temporary directory: pid appears just before the program starts, status after it
 * ends. Waiting is done by polling, with a fresh pane capture on each pass. Input, signals and
 * waits need start first, since it creates the session.
 */
#include "terminal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quizgate::harness {

// Nothing is special inside sh single quotes except the quote itself, so each one closes the
// string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'. Empty input still yields one
// (empty) argument.
std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

// Returns stdout only. A command the shell cannot find does not throw but gives status 127; death
// by signal gives -1.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("cannot run " + command);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

namespace {

// Codes apply left to right on top of the current attributes, and unlisted ones are ignored.
// Colours are -1 for default, 0-7 normal, 8-15 bright, or a palette index: "1;38;5;208" sets bold
// and fg 208.
void apply_sgr(const std::string& params, Cell* attr) {
  std::vector<int> v;
  std::stringstream ss(params);
  std::string item;
  while (std::getline(ss, item, ';')) v.push_back(item.empty() ? 0 : std::stoi(item));
  if (v.empty()) v.push_back(0);
  for (size_t i = 0; i < v.size(); ++i) {
    int p = v[i];
    if (p == 0) {
      attr->fg = attr->bg = -1;
      attr->bold = false;
    } else if (p == 1) {
      attr->bold = true;
    } else if (p == 22) {
      attr->bold = false;
    } else if (p >= 30 && p <= 37) {
      attr->fg = p - 30;
    } else if (p == 39) {
      attr->fg = -1;
    } else if (p >= 40 && p <= 47) {
      attr->bg = p - 40;
    } else if (p == 49) {
      attr->bg = -1;
    } else if (p >= 90 && p <= 97) {
      attr->fg = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      attr->bg = p - 100 + 8;
    } else if ((p == 38 || p == 48) && i + 2 < v.size() && v[i + 1] == 5) {
      (p == 38 ? attr->fg : attr->bg) = v[i + 2];
      // Skips the 5 and the index; otherwise the last number of "38;5;1" would be read again as
      // bold.
      i += 2;
    } else if ((p == 38 || p == 48) && i + 4 < v.size() && v[i + 1] == 2) {
      i += 4;  // direct colour: not used by the program
    }
  }
}

}  // namespace

// Attributes persist across line breaks, so attr lives outside the row loop and only SGR sequences
// change it.
Screen parse_capture(std::string_view captured, int cols) {
  Screen screen;
  Cell attr;
  std::vector<Cell> row;
  auto end_row = [&] {
    // Short rows are padded with the attributes in force at the line's end. Longer rows are not
    // cut.
    Cell blank = attr;
    blank.ch = " ";
    while (static_cast<int>(row.size()) < cols) row.push_back(blank);
    screen.cells.push_back(row);
    row.clear();
  };
  for (size_t i = 0; i < captured.size();) {
    unsigned char c = static_cast<unsigned char>(captured[i]);
    if (c == '\n') {
      end_row();
      ++i;
    } else if (c == 0x1b && i + 1 < captured.size() && captured[i + 1] == '[') {
      size_t j = i + 2;
      while (j < captured.size() && !(captured[j] >= 0x40 && captured[j] <= 0x7e)) ++j;
      // Other CSI sequences are dropped whole. If the final byte is missing, j stops at the end
      // and the loop finishes.
      if (j < captured.size() && captured[j] == 'm')
        apply_sgr(std::string(captured.substr(i + 2, j - i - 2)), &attr);
      i = j + 1;
    } else {
      // The UTF-8 lead byte gives the length, so 0xe2 takes three bytes into one cell. A stray
      // continuation byte counts as one.
      size_t len = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
      Cell cell = attr;
      cell.ch = std::string(captured.substr(i, len));
      row.push_back(cell);
      i += len;
    }
  }
  // Keeps a last line that has no newline, without adding an empty row when the capture ends in
  // one.
  if (!row.empty()) end_row();
  return screen;
}

// Trailing spaces, padding included, are trimmed so tests can compare plain text. r must be a
// valid row index.
std::string Screen::row(int r) const {
  std::string s;
  for (const Cell& c : cells[static_cast<size_t>(r)]) s += c.ch;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Screen::text() const {
  std::string s;
  for (size_t r = 0; r < cells.size(); ++r) s += row(static_cast<int>(r)) + "\n";
  return s;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/quizgate-test-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  run("rm -rf " + shell_quote(path_));
}

void TempDir::write(const std::string& name, std::string_view bytes) const {
  std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + file(name));
}

// A missing file reads as an empty string, just like an empty one.
std::string TempDir::read(const std::string& name) const {
  std::ifstream f(file(name), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

Terminal::Terminal(int cols, int rows) : cols_(cols), rows_(rows) {
  char tmpl[] = "/tmp/quizgate-tmux-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  socket_ = dir_ + "/socket";
  std::ofstream hold(dir_ + "/hold.sh");
  // The trap uses a handler because ignored signals would be inherited by the program, while
  // handlers are reset on exec. The inner shell records its own pid and then execs, so the number
  // stays valid. pid and status are renamed into place so a poller never reads half a file, and
  // status comes last so stty.after is complete by then. The final tail keeps the pane open for
  // captures after exit.
  hold << "D=" << shell_quote(dir_) << "\n"
       << "trap 'true' INT QUIT TSTP\n"  // the wrapper outlives the keys sent to the program
       << "stty -g > \"$D/stty.before\"\n"
       << "sh -c 'echo $$ > \"$1/pid.tmp\"; mv \"$1/pid.tmp\" \"$1/pid\"; exec sh -c \"$2\"' "
          "sh \"$D\" \"$1\"\n"
       << "echo $? > \"$D/status.tmp\"\n"
       << "stty -g > \"$D/stty.after\"\n"
       << "mv \"$D/status.tmp\" \"$D/status\"\n"
       << "exec tail -f /dev/null\n";
}

// Reports must be read before the directory goes. The glob stays outside the quotes so the shell
// expands it.
Terminal::~Terminal() {
  tmux("kill-server");
  std::string reports = run("cat " + shell_quote(dir_) + "/sanitizer.* 2>/dev/null");
  if (!reports.empty()) ADD_FAILURE() << "sanitizer report from the program:\n" << reports;
  run("rm -rf " + shell_quote(dir_));
}

// The private socket and empty configuration keep the user's own tmux sessions and settings out of
// the tests.
std::string Terminal::tmux(const std::string& args) {
  return run("tmux -S " + shell_quote(socket_) + " -f /dev/null " + args + " 2>/dev/null");
}

void Terminal::start(const std::string& command, const std::string& cwd) {
  // Sanitizer reports of the programs in the terminal go to a log the harness reads.
  std::string log = dir_ + "/sanitizer";
  std::string env = "export ASAN_OPTIONS=halt_on_error=1:log_path=" + log +
                    " UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=" + log + "; ";
  // Quoted once for the shell that tmux starts and again below for the shell behind run.
  std::string inner = "sh " + shell_quote(dir_ + "/hold.sh") + " " + shell_quote(env + command);
  tmux("new-session -d -x " + std::to_string(cols_) + " -y " + std::to_string(rows_) + " -c " +
       shell_quote(cwd) + " " + shell_quote(inner));
  // tmux does not shrink a detached session below its own default unless told.
  tmux("set-option -g window-size manual");
  tmux("resize-window -x " + std::to_string(cols_) + " -y " + std::to_string(rows_));
  wait_for([&](const Screen&) { return access((dir_ + "/pid").c_str(), F_OK) == 0; });
}

// With -l, "Enter" is typed as five letters; key sends the named key instead.
void Terminal::type(std::string_view text) {
  tmux("send-keys -l -- " + shell_quote(text));
}

void Terminal::paste(std::string_view text) {
  // One buffer written to the pane in one go, without bracketed-paste marks and with no
  // line feed turned into a carriage return: the program sees exactly these bytes.
  tmux("set-buffer -b keys -- " + shell_quote(text));
  tmux("paste-buffer -d -r -b keys");
}

void Terminal::key(const std::string& name) {
  tmux("send-keys " + name);
}

// pkill fails when no child matches, and that failure triggers the kill of the recorded pid.
void Terminal::signal(int sig) {
  std::ifstream f(dir_ + "/pid");
  int pid = 0;
  f >> pid;
  // The program is the subshell's only child, or the subshell itself after exec.
  run("pkill -" + std::to_string(sig) + " -P " + std::to_string(pid) + " || kill -" +
      std::to_string(sig) + " " + std::to_string(pid));
}

// A failed capture yields a Screen with no rows, so predicates should check before indexing.
Screen Terminal::screen() {
  return parse_capture(tmux("capture-pane -p -e"), cols_);
}

std::string Terminal::pane_format(const std::string& format) {
  std::string value = tmux("display-message -p " + shell_quote(format));
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// The predicate is tried at least once, even with a zero timeout.
bool Terminal::wait_for(const std::function<bool(const Screen&)>& pred,
                        std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred(screen())) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling interval only
  }
}

bool Terminal::running() {
  return access((dir_ + "/status").c_str(), F_OK) != 0;
}

// Returns -1 on timeout. Death by signal shows up as the shell's 128 plus the number, so SIGTERM
// gives 143.
int Terminal::wait_exit(std::chrono::milliseconds timeout) {
  if (!wait_for([&](const Screen&) { return !running(); }, timeout)) return -1;
  std::ifstream f(dir_ + "/status");
  int status = -1;
  f >> status;
  return status;
}

std::string Terminal::stty_before() const {
  std::ifstream f(dir_ + "/stty.before");
  std::string s;
  std::getline(f, s);
  return s;
}

// Empty until the program has ended, so call wait_exit first; equal to stty_before when the
// terminal modes were restored.
std::string Terminal::stty_after() const {
  std::ifstream f(dir_ + "/stty.after");
  std::string s;
  std::getline(f, s);
  return s;
}

}  // namespace quizgate::harness
