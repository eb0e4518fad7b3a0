// Where a Moodle XML file may be cut, so that a large file is read in parts of bounded
// size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quizgate {

// Where a Moodle XML file may be cut into parts that each read as a document of their own
// (a document after the first with head() before it, one before the last with tail()
// after it), the lines of each where they stand in the file: at a line end between two
// elements inside the root, as the file's characters show it (comments, CDATA sections,
// processing instructions, tags' quoted values and the document type are passed over). A
// file whose root is not <quiz> is not cut.
class MoodleXmlCuts {
 public:
  // The first place in buf, at min or past it, where a part may end (just after an LF), or
  // 0 when there is none yet. buf holds the file from the last cut on, growing from call to
  // call, each byte looked at once; end says that no more will come.
  size_t cut(std::string_view buf, size_t min, bool end);
  // The next buffer starts at the cut just made, after `at` bytes that are not the file's
  // (a head).
  void restart(size_t at = 0) { scanned_ = at; }
  // All before the root's content, its line ends made blanks, once the root is read; the
  // root's end tag and a line end.
  const std::string& head() const { return head_; }
  const std::string& tail() const { return tail_; }

 private:
  enum class State { kText, kTag, kComment, kCData, kInstruction, kDeclaration };
  // Each reads buf on from *i (*at) in the state its name says, and says whether the reading goes
  // on: false where buf ends first, or where a part may end (read_text's *at, 0 for none),
  // with *i where the next call goes on.
  bool read_text(std::string_view buf, size_t min, bool end, size_t* i, size_t* at);
  // Past the terminator t of a comment, a CDATA section or a processing instruction.
  bool read_past(std::string_view buf, std::string_view t, size_t* i);
  // Past the '>' of a tag or a declaration, over quoted values (and a document type's
  // brackets).
  bool read_markup(std::string_view buf, size_t* at);
  // The tag that started at tag_start_ and ends just before end: the depth it leaves, and
  // the root when it is the root's start tag.
  void tag_read(std::string_view buf, size_t end);
  // The head and the tail of the parts, from the root's start tag ending just before end.
  void take_root(std::string_view buf, size_t end);

  State state_ = State::kText;
  size_t scanned_ = 0;    // in the buffer, where the reading stands
  int depth_ = 0;         // elements open
  bool rooted_ = false;   // the root's start tag is read
  bool quiz_ = false;     // and it is <quiz>: another root is not cut
  size_t tag_start_ = 0;  // in the buffer, of the tag being read
  char quote_ = 0;        // open in a tag or declaration
  int brackets_ = 0;      // open in the document type
  std::string head_, tail_;
};

}  // namespace quizgate
