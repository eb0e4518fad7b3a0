// Shows what the console's input functions return, for the console's end-to-end tests.
// Arguments name the reads in order: "k" for getch, "l" for getchar, "h" for a hidden line.
// Each result is printed as "k=13" or "l=97"; "done" ends a run that read everything.
// "c" shows a coloured screen; "f" opens the FIFO "probe.fifo" in the current directory,
// which blocks until something opens it for writing, as a data file can block a program.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "console.h"

int main(int argc, char** argv) {
  quizgate::Console console;
  try {
    quizgate::clrscr();
    quizgate::cprintf("probe ready\n");
    for (int i = 1; i < argc; ++i) {
      for (const char* p = argv[i]; *p; ++p) {
        if (*p == 'k') quizgate::cprintf("k=%d\n", quizgate::getch());
        if (*p == 'l') quizgate::cprintf("l=%d\n", quizgate::next_line_char());
        if (*p == 'h') quizgate::cprintf("h=%s\n", quizgate::read_hidden_line().c_str());
        if (*p == 'c') {
          quizgate::textcolor(15);
          quizgate::textbackground(9);
          quizgate::clrscr();
          quizgate::cprintf("coloured\n");
        }
        if (*p == 'f') {
          int fd = open("probe.fifo", O_RDONLY);
          if (fd < 0 || close(fd) != 0) return 1;
        }
      }
    }
    quizgate::cprintf("done\n");
  } catch (const quizgate::EndOfInput&) {
    return 0;
  }
  return 0;
}
