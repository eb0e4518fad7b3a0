// The baseline for start-up: a minimal C++ program that clears the screen and shows the
// password prompt.
#include <unistd.h>

int main() {
  static const char screen[] = "\x1b[H\x1b[J\nEnter Password\n";
  return write(STDOUT_FILENO, screen, sizeof screen - 1) < 0;
}
