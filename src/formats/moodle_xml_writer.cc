#include "moodle_xml_writer.h"

#include "tex_math.h"
#include "text.h"

namespace quizgate {

using namespace std::string_view_literals;

namespace {

// Appends s to out as XML character data. What XML cannot hold (control characters other
// than tab and line end, U+FFFE, U+FFFF, bytes that are not UTF-8) becomes U+FFFD.
void append_xml_escaped(std::string_view s, std::string* out) {
  static const char kReplacement[] = "\xef\xbf\xbd";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != '&' && c != '<' && c != '>' && c != 0x7f) {
        size_t run = i + 1;  // printable ASCII that needs nothing, at once
        while (run < s.size()) {
          unsigned char d = static_cast<unsigned char>(s[run]);
          if (d < 0x20 || d >= 0x7f || d == '&' || d == '<' || d == '>') break;
          ++run;
        }
        out->append(s, i, run - i);
        i = run;
        continue;
      }
      if (c == '&')
        *out += "&amp;";
      else if (c == '<')
        *out += "&lt;";
      else if (c == '>')
        *out += "&gt;";
      else if (c == '\r')
        *out += "&#13;";
      else if (c < 0x20 && c != '\t' && c != '\n')
        *out += kReplacement;
      else
        *out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t n = utf8_length(s, i);
    // U+FFFE and U+FFFF are no characters of XML.
    bool valid = n != 0 && !(n == 3 && s.substr(i, 2) == "\xef\xbf" &&
                             (s[i + 2] == '\xbe' || s[i + 2] == '\xbf'));
    if (!valid) {
      *out += kReplacement;
      ++i;
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
      continue;
    }
    out->append(s, i, n);
    i += n;
  }
}

// Text as HTML's character data.
std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// A name for a question: its first line, with blanks collapsed, at most 80 characters.
std::string question_name(const SourceQuestion& q, size_t index) {
  std::string name = q.text.empty() ? "" : collapse_blanks(q.text[0]);
  if (name.empty()) return "Question " + std::to_string(index + 1);
  size_t chars = 0, cut = 0, last_blank = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xc0) == 0x80) continue;
    if (chars == 77) cut = i;
    if (name[i] == ' ' && chars <= 77) last_blank = i;
    ++chars;
  }
  if (chars <= 80) return name;
  if (last_blank > cut / 2) cut = last_blank;
  return name.substr(0, cut) + "...";
}

}  // namespace

bool moodle_xml_carries(const SourceQuestion& q) {
  if (q.text.empty() || !(q.text[0].starts_with(' ') || q.text[0].starts_with('\t'))) return true;
  for (const std::string& line : q.text)
    for (size_t i = 0; i < line.size(); ++i) {
      auto c = static_cast<unsigned char>(line[i]);
      if (c == 0x7f) return false;
      if (c == 0xc2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) <= 0xa0)
        return false;
    }
  return true;
}

std::string moodle_xml_head() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n";
}

std::string moodle_xml_end() {
  return "</quiz>\n";
}

void append_moodle_xml_question(const SourceQuestion& q, size_t index, std::string* out) {
  std::string text;
  for (size_t l = 0; l < q.text.size(); ++l) {
    if (l) text += '\n';
    // A formula that the build rendered may leave delimiters that would be read as another.
    text += escape_tex_math(q.text[l]);
  }
  // Moodle trims a text, so blanks that start it stay only inside HTML's <pre>.
  bool pre = !text.empty() && (text[0] == ' ' || text[0] == '\t');
  *out += "  <question type=\"multichoice\">\n    <name>\n      <text>"sv;
  append_xml_escaped(question_name(q, index), out);
  *out += "</text>\n    </name>\n"sv;
  *out += pre ? "    <questiontext format=\"html\">\n      <text>"sv
              : "    <questiontext format=\"plain_text\">\n      <text>"sv;
  if (pre) {
    *out += "&lt;pre&gt;"sv;
    append_xml_escaped(html_escape(text), out);
    *out += "&lt;/pre&gt;"sv;
  } else {
    append_xml_escaped(text, out);
  }
  *out +=
      "</text>\n    </questiontext>\n"
      "    <defaultgrade>1</defaultgrade>\n"
      "    <penalty>0.3333333</penalty>\n"
      "    <hidden>0</hidden>\n"
      "    <single>true</single>\n"
      "    <shuffleanswers>false</shuffleanswers>\n"
      "    <answernumbering>abc</answernumbering>\n"sv;
  for (size_t k = 0; k < q.options.size(); ++k) {
    *out += static_cast<int>(k) == q.answer
                ? "    <answer fraction=\"100\" format=\"plain_text\">\n      <text>"sv
                : "    <answer fraction=\"0\" format=\"plain_text\">\n      <text>"sv;
    append_xml_escaped(escape_tex_math(q.options[k]), out);
    *out += "</text>\n    </answer>\n"sv;
  }
  *out += "  </question>\n"sv;
}

std::string moodle_xml_text(const std::vector<SourceQuestion>& questions) {
  std::string out = moodle_xml_head();
  for (size_t i = 0; i < questions.size(); ++i) append_moodle_xml_question(questions[i], i, &out);
  return out + moodle_xml_end();
}

}  // namespace quizgate
