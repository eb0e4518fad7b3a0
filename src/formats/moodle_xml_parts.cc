#include "moodle_xml_parts.h"

#include <algorithm>
#include <cstring>

namespace quizgate {

size_t MoodleXmlCuts::cut(std::string_view b, size_t min, bool end) {
  size_t i = scanned_, at = 0;
  for (;;) {
    bool on = false;
    switch (state_) {
      case State::kText:
        on = read_text(b, min, end, &i, &at);
        break;
      case State::kComment:
        on = read_past(b, "-->", &i);
        break;
      case State::kCData:
        on = read_past(b, "]]>", &i);
        break;
      case State::kInstruction:
        on = read_past(b, "?>", &i);
        break;
      case State::kDeclaration:
      case State::kTag:
        on = read_markup(b, &i);
        break;
    }
    if (!on) {
      scanned_ = i;
      return at;
    }
  }
}

bool MoodleXmlCuts::read_text(std::string_view b, size_t min, bool end, size_t* i, size_t* at) {
  size_t lt = b.find('<', *i);
  size_t stop = lt == std::string_view::npos ? b.size() : lt;
  if (rooted_ && quiz_ && depth_ == 1 && stop >= min) {
    size_t lf = b.find('\n', std::max(*i, min));
    if (lf != std::string_view::npos && lf < stop) {
      *i = *at = lf + 1;
      return false;
    }
  }
  if (lt == std::string_view::npos) {
    *i = b.size();
    return false;
  }
  *i = lt;
  // The longest opening decided here is "<![CDATA[".
  if (b.size() - lt < 9 && !end) return false;
  std::string_view rest = b.substr(lt);
  if (rest.starts_with("<!--")) {
    state_ = State::kComment;
    *i += 4;
  } else if (rest.starts_with("<![CDATA[")) {
    state_ = State::kCData;
    *i += 9;
  } else if (rest.starts_with("<?")) {
    state_ = State::kInstruction;
    *i += 2;
  } else if (rest.starts_with("<!")) {
    state_ = State::kDeclaration;
    quote_ = 0;
    brackets_ = 0;
    *i += 2;
  } else {
    state_ = State::kTag;
    quote_ = 0;
    tag_start_ = lt;
    ++*i;
  }
  return true;
}

bool MoodleXmlCuts::read_past(std::string_view b, std::string_view t, size_t* i) {
  size_t at = b.find(t, *i);
  if (at == std::string_view::npos) {
    *i = std::max(*i, b.size() >= t.size() ? b.size() - t.size() + 1 : 0);
    return false;
  }
  *i = at + t.size();
  state_ = State::kText;
  return true;
}

bool MoodleXmlCuts::read_markup(std::string_view b, size_t* at) {
  size_t i = *at;
  for (; i < b.size(); ++i) {
    if (quote_) {  // a quoted value ends at its quote
      const void* q = std::memchr(b.data() + i, quote_, b.size() - i);
      if (!q) {
        i = b.size();
        break;
      }
      i = static_cast<size_t>(static_cast<const char*>(q) - b.data());
      quote_ = 0;
      continue;
    }
    char c = b[i];
    if (c == '"' || c == '\'') {
      quote_ = c;
    } else if (state_ == State::kDeclaration && c == '[') {
      ++brackets_;
    } else if (state_ == State::kDeclaration && c == ']') {
      --brackets_;
    } else if (c == '>' && (state_ == State::kTag || brackets_ <= 0)) {
      break;
    }
  }
  *at = i;
  if (i == b.size()) return false;
  *at = ++i;  // past the '>'
  if (state_ == State::kTag) tag_read(b, i);
  state_ = State::kText;
  return true;
}

void MoodleXmlCuts::tag_read(std::string_view b, size_t end) {
  bool closing = tag_start_ + 1 < b.size() && b[tag_start_ + 1] == '/';
  bool empty = b[end - 2] == '/';
  if (closing) {
    --depth_;
  } else if (!empty) {
    if (depth_ == 0 && !rooted_) take_root(b, end);
    ++depth_;
  }
}

void MoodleXmlCuts::take_root(std::string_view b, size_t end) {
  rooted_ = true;
  // A part after the first starts with all before the root's content, on no line of its
  // own, and one before the last ends with the root's end tag.
  head_.assign(b.substr(0, end));
  for (char& h : head_)
    if (h == '\n' || h == '\r') h = ' ';
  size_t name_end = b.find_first_of(" \t\r\n/>", tag_start_ + 1);
  std::string_view root = b.substr(tag_start_ + 1, name_end - tag_start_ - 1);
  // Another root is refused once, in a file read whole.
  quiz_ = root == "quiz";
  tail_ = "</" + std::string(root) + ">\n";
}

}  // namespace quizgate
