#include "moodle_xml_parts.h"

#include <algorithm>
#include <cstring>

namespace quizgate {

size_t MoodleXmlCuts::cut(std::string_view b, size_t min, bool end) {
  size_t i = scanned_;
  // Up to the terminator t of a construct: past it, or false to wait for more bytes.
  auto past = [&](std::string_view t) {
    size_t at = b.find(t, i);
    if (at == std::string_view::npos) {
      i = std::max(i, b.size() >= t.size() ? b.size() - t.size() + 1 : 0);
      return false;
    }
    i = at + t.size();
    state_ = State::kText;
    return true;
  };
  for (;;) {
    switch (state_) {
      case State::kText: {
        size_t lt = b.find('<', i);
        size_t stop = lt == std::string_view::npos ? b.size() : lt;
        if (rooted_ && quiz_ && depth_ == 1 && stop >= min) {
          size_t lf = b.find('\n', std::max(i, min));
          if (lf != std::string_view::npos && lf < stop) {
            scanned_ = lf + 1;
            return lf + 1;
          }
        }
        if (lt == std::string_view::npos) {
          scanned_ = b.size();
          return 0;
        }
        i = lt;
        // The longest opening decided here is "<![CDATA[".
        if (b.size() - i < 9 && !end) {
          scanned_ = i;
          return 0;
        }
        std::string_view at = b.substr(i);
        if (at.starts_with("<!--")) {
          state_ = State::kComment;
          i += 4;
        } else if (at.starts_with("<![CDATA[")) {
          state_ = State::kCData;
          i += 9;
        } else if (at.starts_with("<?")) {
          state_ = State::kInstruction;
          i += 2;
        } else if (at.starts_with("<!")) {
          state_ = State::kDeclaration;
          quote_ = 0;
          brackets_ = 0;
          i += 2;
        } else {
          state_ = State::kTag;
          quote_ = 0;
          tag_start_ = i;
          ++i;
        }
        break;
      }
      case State::kComment:
        if (!past("-->")) return scanned_ = i, 0;
        break;
      case State::kCData:
        if (!past("]]>")) return scanned_ = i, 0;
        break;
      case State::kInstruction:
        if (!past("?>")) return scanned_ = i, 0;
        break;
      case State::kDeclaration:
      case State::kTag: {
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
        if (i == b.size()) return scanned_ = i, 0;
        ++i;  // past the '>'
        if (state_ == State::kTag) {
          bool closing = tag_start_ + 1 < b.size() && b[tag_start_ + 1] == '/';
          bool empty = b[i - 2] == '/';
          if (closing) {
            --depth_;
          } else if (!empty) {
            if (depth_ == 0 && !rooted_) {
              rooted_ = true;
              // A part after the first starts with all before the root's content, on no
              // line of its own, and one before the last ends with the root's end tag.
              head_.assign(b.substr(0, i));
              for (char& h : head_)
                if (h == '\n' || h == '\r') h = ' ';
              size_t name_end = b.find_first_of(" \t\r\n/>", tag_start_ + 1);
              std::string_view root = b.substr(tag_start_ + 1, name_end - tag_start_ - 1);
              // Another root is refused once, in a file read whole.
              quiz_ = root == "quiz";
              tail_ = "</" + std::string(root) + ">\n";
            }
            ++depth_;
          }
        }
        state_ = State::kText;
        break;
      }
    }
  }
}

}  // namespace quizgate
