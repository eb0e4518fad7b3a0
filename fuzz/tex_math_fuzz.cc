// A line of a question's text with TeX in it, laid out for a bank that holds every
// character (first byte even) or ASCII alone (odd): the counts agree with has_tex_math, a
// line with nothing rendered stays as it was, valid UTF-8 stays valid, and a bank of ASCII
// gets an ASCII line from an ASCII one. A formula nested however deep is laid out or kept,
// never followed down the stack. Any line, rendered or not, comes back from rendering it
// as an export escapes it.
#include "memfile.h"
#include "tex_math.h"
#include "text.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool ascii = (data[0] & 1) != 0;
  std::string source(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string line = source;
  TexMath got = render_tex_math(&line, [ascii](std::string_view ch) {
    return !ascii || (ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x80);
  });
  FUZZ_CHECK(got.rendered >= 0 && got.kept >= 0);
  FUZZ_CHECK((got.rendered + got.kept > 0) == has_tex_math(source));
  if (got.rendered == 0) FUZZ_CHECK(line == source);
  if (first_invalid_utf8(source) < 0) FUZZ_CHECK(first_invalid_utf8(line) < 0);
  if (ascii) {
    bool source_ascii = true, line_ascii = true;
    for (char c : source) source_ascii = source_ascii && static_cast<unsigned char>(c) < 0x80;
    for (char c : line) line_ascii = line_ascii && static_cast<unsigned char>(c) < 0x80;
    FUZZ_CHECK(!source_ascii || line_ascii);
  }
  for (const std::string& shown : {source, line}) {
    std::string again = escape_tex_math(shown);
    render_tex_math(&again, [](std::string_view) { return true; });
    FUZZ_CHECK(again == shown);
  }
  return 0;
}
