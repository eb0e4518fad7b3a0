#include "gift_writer.h"

#include "bank_layout.h"
#include "gift.h"
#include "tex_math.h"

namespace quizgate {

using namespace std::string_view_literals;

namespace {

// Appends s to out with GIFT's special characters escaped, a line end as \n.
void append_escaped(std::string_view s, std::string* out) {
  auto special = [](char c) {
    return c == '~' || c == '=' || c == '#' || c == '{' || c == '}' || c == ':' || c == '\\' ||
           c == '\n' || c == '\r';
  };
  for (size_t i = 0; i < s.size();) {
    size_t plain = i;
    while (plain < s.size() && !special(s[plain])) ++plain;
    out->append(s, i, plain - i);
    if (plain == s.size()) break;
    char c = s[plain];
    if (c == '\n')
      *out += "\\n";
    else if (c != '\r')
      *out += {'\\', c};
    i = plain + 1;
  }
}

}  // namespace

std::string gift_head() {
  return std::string(kKeepOrderComment) + "\n";
}

void append_gift_question(const SourceQuestion& q, std::string* out) {
  *out += "\n[plain]"sv;
  for (size_t l = 0; l < q.text.size(); ++l) {
    if (l) *out += "\\n"sv;
    // A formula that the build rendered may leave delimiters that would be read as another.
    append_escaped(escape_tex_math(q.text[l]), out);
  }
  *out += " {\n"sv;
  for (size_t k = 0; k < q.options.size(); ++k) {
    *out += '\t';
    *out += static_cast<int>(k) == q.answer ? '=' : '~';
    // An answer's own [format] marker or %weight% would be read as one: "[plain]" first
    // says that it is text.
    std::string option = escape_tex_math(q.options[k]);
    if (option.starts_with('[') || option.starts_with('%')) *out += "[plain]"sv;
    append_escaped(option, out);
    *out += '\n';
  }
  *out += "}\n"sv;
}

std::string gift_text(const std::vector<SourceQuestion>& questions) {
  std::string out = gift_head();
  for (const SourceQuestion& q : questions) append_gift_question(q, &out);
  return out;
}

}  // namespace quizgate
