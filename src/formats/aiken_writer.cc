#include "aiken_writer.h"

#include "answer_key.h"
#include "tex_math.h"

namespace quizgate {

std::string aiken_text(const SourceQuestion& q) {
  size_t size = 10;  // "ANSWER: X\n"
  for (const std::string& line : q.text) size += line.size() + 1;
  for (const std::string& option : q.options) size += option.size() + 4;
  std::string out;
  out.reserve(size);
  // A formula that the build rendered may leave delimiters that would be read as another.
  for (const std::string& line : q.text) out.append(escape_tex_math(line)).push_back('\n');
  for (size_t k = 0; k < q.options.size(); ++k) {
    out.push_back(static_cast<char>('A' + k));
    out.append(". ").append(escape_tex_math(q.options[k])).push_back('\n');
  }
  out += "ANSWER: ";
  out += q.answer < static_cast<int>(q.options.size()) ? answer_letter(q.answer) : '?';
  out += "\n";
  return out;
}

}  // namespace quizgate
