// Moodle XML by its first byte: even, the rest is a file, and what is read from it is
// written and read back the same once built (its formulas rendered), and read in parts it
// gives the same; odd, the rest makes questions (a text whose lines are split at byte 30,
// then four answers, each on a line of its own), written and read back the same once built.
#include <string>
#include <vector>

#include "memfile.h"
#include "moodle_xml.h"
#include "moodle_xml_writer.h"
#include "tex_math.h"

using namespace quizgate;

namespace {

// The lines as the build shows them, its formulas rendered.
std::vector<std::string> built(std::vector<std::string> lines) {
  for (std::string& line : lines) render_tex_math(&line, [](std::string_view) { return true; });
  return lines;
}

// The export writes a formula's delimiters so that the build gives them back: what is read
// back is, once built, what was written.
void check_read_back(std::vector<SourceQuestion> qs) {
  // What the export refuses to write is left out.
  std::erase_if(qs, [](const SourceQuestion& q) { return !moodle_xml_carries(q); });
  std::vector<SourceQuestion> back;
  std::vector<Finding> errors;
  FUZZ_CHECK(read_moodle_xml(moodle_xml_text(qs), &back, &errors));
  FUZZ_CHECK(back.size() == qs.size());
  for (size_t i = 0; i < qs.size(); ++i) {
    FUZZ_CHECK(built(back[i].text) == qs[i].text);
    FUZZ_CHECK(built(back[i].options) == qs[i].options);
    FUZZ_CHECK(back[i].answer == qs[i].answer);
    FUZZ_CHECK(!back[i].shuffle);
  }
}

// The length of the UTF-8 character at s[i] that a reader may give, or 0: valid, no
// control character but tab, neither U+FFFE nor U+FFFF.
size_t char_length(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return c >= 0x20 || c == '\t' ? 1 : 0;
  size_t n = c >= 0xc2 && c <= 0xdf   ? 2
             : c >= 0xe0 && c <= 0xef ? 3
             : c >= 0xf0 && c <= 0xf4 ? 4
                                      : 0;
  if (n == 0 || i + n > s.size()) return 0;
  unsigned cp = n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (d & 0x3f);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
      (cp >= 0xd800 && cp <= 0xdfff) || cp == 0xfffe || cp == 0xffff)
    return 0;
  return n;
}

std::string clean(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t n = char_length(s, i);
    if (n) out += s.substr(i, n);
    i += n ? n : 1;
  }
  return out;
}

std::string_view trim(std::string_view s, bool left) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (left && !s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::vector<std::string> split(std::string_view s, char c) {
  std::vector<std::string> out;
  for (;;) {
    size_t at = s.find(c);
    out.emplace_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

std::vector<SourceQuestion> make_questions(std::string_view bytes) {
  std::vector<SourceQuestion> qs;
  std::vector<std::string> lines = split(bytes, '\n');
  for (size_t i = 0; i + 5 <= lines.size(); i += 5) {
    SourceQuestion q;
    for (const std::string& l : split(lines[i], '\x1e')) q.text.emplace_back(trim(clean(l), false));
    while (!q.text.empty() && q.text.front().empty()) q.text.erase(q.text.begin());
    while (!q.text.empty() && q.text.back().empty()) q.text.pop_back();
    bool empty = q.text.empty();
    for (size_t k = 0; k < 4; ++k) {
      q.options.emplace_back(trim(clean(lines[i + 1 + k]), true));
      empty |= q.options.back().empty();
    }
    if (empty) continue;
    q.answer = static_cast<unsigned char>(lines[i][0]) % 4;
    qs.push_back(q);
  }
  return qs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2) {
    check_read_back(make_questions(rest));
    return 0;
  }
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  bool ok = read_moodle_xml(rest, &qs, &errors);
  FUZZ_CHECK(ok == errors.empty());
  for (const Finding& m : errors) FUZZ_CHECK(m.line >= 0 && !m.message.empty());
  std::vector<SourceQuestion> choices;  // the multiple-choice questions to ask
  for (const SourceQuestion& q : qs) {
    // One to pass over says what it is and why; the others have a text to show.
    if (!q.passed_over.empty()) {
      FUZZ_CHECK(!q.why.empty());
      continue;
    }
    FUZZ_CHECK(!q.text.empty() && !q.text.front().empty() && !q.text.back().empty());
    if (q.true_false) {  // its options are the bank's words, given later
      FUZZ_CHECK(q.options.empty() && (q.answer == 0 || q.answer == 1));
      continue;
    }
    // A question that names no right answer is read all the same (-1): the validation
    // every reader's questions go through refuses it.
    FUZZ_CHECK(q.answer >= -1 && q.answer < static_cast<int>(q.options.size()));
    FUZZ_CHECK((q.answer < 0) == (q.right_answers == 0));
    for (const std::string& o : q.options) FUZZ_CHECK(!o.empty() && trim(o, true) == o);
    choices.push_back(q);
  }
  // Read in parts cut at every place MoodleXmlCuts finds, the file gives the same.
  std::vector<SourceQuestion> in_parts;
  std::vector<Finding> part_errors;
  FUZZ_CHECK(read_moodle_xml_parts(rest, 1, &in_parts, &part_errors) == ok);
  FUZZ_CHECK(in_parts.size() == qs.size() && part_errors.size() == errors.size());
  for (size_t i = 0; i < qs.size(); ++i) {
    FUZZ_CHECK(in_parts[i].text == qs[i].text && in_parts[i].options == qs[i].options);
    FUZZ_CHECK(in_parts[i].line == qs[i].line && in_parts[i].text_lines == qs[i].text_lines);
    FUZZ_CHECK(in_parts[i].option_lines == qs[i].option_lines);
    FUZZ_CHECK(in_parts[i].passed_over == qs[i].passed_over && in_parts[i].why == qs[i].why);
  }
  for (size_t i = 0; i < errors.size(); ++i)
    FUZZ_CHECK(part_errors[i].line == errors[i].line &&
               part_errors[i].message == errors[i].message);
  check_read_back(choices);
  return 0;
}
