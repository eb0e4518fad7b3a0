// A source read a part at a time, so that build never holds a test of any size whole, and
// each part read and laid out as the bank will hold it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bank_characters.h"
#include "categories.h"
#include "moodle_xml_parts.h"
#include "question.h"
#include "question_kinds.h"
#include "source.h"
#include "source_lines.h"
#include "textfile.h"

namespace quizgate {

struct CodePage;

// A source in parts of whole questions, each a source of its own that reads as those lines
// read in the whole source, so that parts can be read side by side:
// - Aiken: a part ends after a blank line that follows an ANSWER: line, where the reader is
//   always between questions.
// - GIFT: a part ends after a blank line that follows a line of a question. A part after the
//   first starts with a comment line of its own, on the blank line before it (lines_before
//   counts it): the keep-order comment when the file starts with it, another otherwise, so
//   that a part's order is the file's.
// - Moodle XML: a part ends at a line end between two elements inside the root, as the
//   file's characters show it (comments, CDATA sections, tags' quoted values and the
//   document type are passed over). A part after the first starts with the file's
//   declarations and the root's start tag, its line ends made blanks, and a part before the
//   last ends with the root's end tag, so that each is a document of its own, its lines
//   where they are in the file. A file where no such line end is found comes whole.
class SourceParts {
 public:
  // False, with err set, when path cannot be opened.
  bool open(const std::string& path, SourceFormat format, std::string* err);

  // The next part and the number of the source's lines before it; false after the last.
  // Aiken's parts, one after the other, are the source's bytes. An Aiken or GIFT source
  // with a line longer than kMaxSourceLine ends at the part before that line, with refusal
  // saying so: a part stays small whatever the source holds.
  bool next(std::string* part, int* lines_before);
  const std::optional<Finding>& refusal() const { return refusal_; }

  // The lines of the whole source, once the last part is taken; the source's size.
  int lines() const { return lines_; }
  std::int64_t size() const { return file_.size(); }

 private:
  size_t last_cut();

  TextFile file_;
  SourceFormat format_ = SourceFormat::kAiken;
  bool done_ = false;
  std::int64_t read_ = 0;  // what has been read of the file
  std::string buf_;        // read and not yet handed out
  size_t searched_ = 0;    // buf_'s LFs before it are no place to cut
  int lines_ = 0;          // the lines of the parts handed out
  int parts_ = 0;          // handed out
  std::string head_;       // what starts a part after the first (GIFT, Moodle XML)
  size_t skip_ = 0;        // buf_ starts with the head: bytes that are not the file's

  MoodleXmlCuts xml_;  // where a Moodle XML part may end
  LineScan scan_;      // the lengths of the lines read (Aiken, GIFT)
  std::optional<Finding> refusal_;
};

// A part of a source read and laid out: the refusals, the questions passed over, and each
// question as the bank will hold it, in few blocks of memory.
struct ReadPart {
  struct Question {
    size_t shown_end, bank_end;  // in shown and bank, where the previous one's end
    int line;                    // where it starts in the source
    int answer;                  // after the options are shuffled, if they are
    int options;                 // how many it has
  };
  std::vector<Finding> errors;           // with their lines in the whole source
  size_t count = 0;                      // the questions the part gives
  std::vector<SourceQuestion> first;     // the first of them (fewer than a test), as given
  std::vector<Question> questions;       // each of them, refused or not
  std::string shown;                     // their texts as the screen shows them, UTF-8
  std::string bank;                      // and the bytes of the bank, separators included
  BankFit fit;                           // what its texts were fitted to the bank with
  std::vector<CategoryMark> categories;  // the categories it declares, in order
  std::vector<PassedOver> passed;        // the questions not asked, at their lines in the source
  std::int64_t cut = 0;                  // the questions cut to four options
  // With spread, the questions to be laid out in the test's order by lay_out_spread, in
  // place of questions, shown and bank.
  std::vector<SourceQuestion> held;
};

// How build reads every part: the bank's code page, the options' order, and which
// questions it asks and how.
struct PartOptions {
  const CodePage* page = nullptr;
  bool shuffle = false, keep_order = false;
  bool spread = false;  // the right answers are dealt over the letters (see spread_answer)
  AskChoices ask{};
  // The code page the source is written in, where it is not UTF-8: each part is decoded
  // from it first, and a byte it has no character for refuses the part at its line.
  const CodePage* source_encoding = nullptr;
};

// Reads a part of a source that starts after `before` lines, as build does, asking what
// o.ask says of it and shuffling the options where asked or where the source expects it,
// unless keep_order. A part is validated as a part: the count of questions is the caller's
// to check over the whole source. A function of its arguments only, so that parts may be
// read side by side.
ReadPart read_part(const std::string& part, int before, SourceFormat format, const PartOptions& o);

// How many threads read_parts reads a source of `size` bytes with: 1, the caller's alone,
// where the process may run on one CPU only or the source is of a few parts, as threads
// then cost more than they give; otherwise one for each CPU it may run on, up to 8.
int part_threads(std::int64_t size);

// Reads each part of parts with read_part and gives it to take, in the source's order, on
// the caller's thread. With threads 1, the caller reads every part itself. With more, the
// caller cuts up to that many parts ahead and threads - 1 readers read them meanwhile, the
// caller reading the next part to take itself where no reader has started it, so that a
// loaded machine's late readers make it no slower than one thread by much. threads 0: as
// part_threads chooses for the source.
void read_parts(SourceParts& parts, SourceFormat format, const PartOptions& how,
                const std::function<void(ReadPart&)>& take, int threads = 0);

// Lays out r's held questions, each with its right answer dealt by spread, which goes on
// from part to part: the parts must come in their order.
void lay_out_spread(ReadPart* r, const CodePage* page, AnswerSpread* spread);

// When errors hold a report that a part of the Moodle XML source at path is not
// well-formed, whose lines libxml2 counts in the part, replaces them with the reports of the
// whole source read as one stream (at their lines in the file, in libxml2's words, as
// read_moodle_xml gives them). False when the source cannot be read again.
bool whole_source_errors(const std::string& path, SourceFormat format,
                         std::vector<Finding>* errors);

}  // namespace quizgate
