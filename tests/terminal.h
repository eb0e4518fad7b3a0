// A real terminal for end-to-end tests: a program runs in tmux on a private socket, keys
// are typed as a person types them, and the screen is read back cell by cell.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quizgate::harness {

struct Cell {
  std::string ch = " ";  // one character, UTF-8
  int fg = -1;           // -1: the terminal's default
  int bg = -1;
  bool bold = false;
};

struct Screen {
  std::vector<std::vector<Cell>> cells;  // rows of columns
  // The screen as text, one line per row, trailing blanks removed.
  std::string text() const;
  std::string row(int r) const;
  bool contains(std::string_view s) const { return text().find(s) != std::string::npos; }
};

// Parses the output of capture-pane -e into cells; trimmed trailing blanks take the
// colours in force at the end of their line, as tmux leaves them.
Screen parse_capture(std::string_view captured, int cols);

std::string shell_quote(std::string_view s);

class Terminal {
 public:
  explicit Terminal(int cols = 80, int rows = 25);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Starts the shell command line in directory cwd. A wrapper records `stty -g` before and
  // after it and its exit status, then holds the pane open so the last screen stays.
  void start(const std::string& command, const std::string& cwd);

  void type(std::string_view text);   // literal keys
  void paste(std::string_view text);  // keys all at once, as a paste delivers them
  void key(const std::string& name);  // a tmux key name: Enter, BSpace, Up, C-c ...
  void signal(int sig);               // to the program itself

  Screen screen();
  // The pane's value of a tmux format such as "#{alternate_on}" or "#{pane_title}".
  std::string pane_format(const std::string& format);
  // Waits until pred holds for the screen; false after the timeout.
  bool wait_for(const std::function<bool(const Screen&)>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool wait_text(std::string_view s) {
    return wait_for([&](const Screen& sc) { return sc.contains(s); });
  }
  // Waits for the program to end; its exit status (128 + signal when killed), or -1.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Whether the program is still running.
  bool running();
  std::string stty_before() const;
  std::string stty_after() const;
  const std::string& dir() const { return dir_; }
  std::string last_screen_text() { return screen().text(); }

 private:
  std::string tmux(const std::string& args);
  std::string dir_;
  std::string socket_;
  int cols_, rows_;
};

// A scratch directory removed with its contents at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

// Runs a shell command, returns its standard output; status gets the exit status.
std::string run(const std::string& command, int* status = nullptr);

}  // namespace quizgate::harness
