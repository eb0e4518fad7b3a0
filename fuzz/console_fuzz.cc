// The console's input from a pipe: keys, escape sequences and lines, with and without a
// code page, read until the input ends; and the same bytes as a data file's text, which
// must reach the terminal without a control other than tab and the line ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "codepage.h"
#include "console.h"
#include "memfile.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CodePage cp866;
  static bool ready = [] {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);  // the screen is not what is fuzzed
    close(null);
    std::string err;
    return make_code_page("CP866", "UTF-8", &cp866, &err);
  }();
  FUZZ_CHECK(ready);
  if (size < 1) return 0;
  unsigned mode = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string shown = visible_text(bytes, mode & 1 ? &cp866 : nullptr);
  for (size_t i = 0; i < shown.size(); ++i) {
    auto b = static_cast<unsigned char>(shown[i]);
    FUZZ_CHECK(b >= 0x20 || b == '\t' || b == '\n' || b == '\r');
    FUZZ_CHECK(b != 0x7f);
    FUZZ_CHECK(!(b == 0xc2 && i + 1 < shown.size() &&
                 (static_cast<unsigned char>(shown[i + 1]) & 0xe0) == 0x80));  // C1
  }
  fuzz::MemFile input(bytes);
  int fd = open(input.path().c_str(), O_RDONLY);
  int saved = dup(STDIN_FILENO);
  dup2(fd, STDIN_FILENO);
  close(fd);
  {
    Console console;
    set_code_page(mode & 1 ? &cp866 : nullptr);
    try {
      for (unsigned i = 0; i < 100000; ++i) {
        // The pattern of reads comes from the mode byte: one key or one line character.
        int c = (mode >> (1 + i % 7)) & 1 ? quizgate::getch() : quizgate::next_line_char();
        FUZZ_CHECK(c >= 0 && c <= 255);
      }
    } catch (const EndOfInput&) {
    }
    set_code_page(nullptr);
  }
  dup2(saved, STDIN_FILENO);
  close(saved);
  return 0;
}
