// A lab's test as the commands read it: the bank and the key opened as one pair and
// indexed, in the code page the command line names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codepage.h"
#include "command_line.h"
#include "textfile.h"

namespace quizgate {

struct OpenedBank {
  TextFile key, bank;
  std::int64_t question_count = 0;
  std::vector<std::int64_t> position;
  CodePage cp;
  bool have_code_page = false;
  bool utf8 = false;  // a UTF-8 bank: its texts hold the escape of the byte 177

  // Question q's text as the screen shows it, in UTF-8 (a UTF-8 bank's unescaped); and the
  // text that starts at pos.
  std::string shown(std::int64_t q) { return shown_at(position[static_cast<size_t>(q)]); }
  std::string shown_at(std::int64_t pos);
  // shown(q) into *out, whose storage is reused: for a command that reads every question.
  void shown_into(std::int64_t q, std::string* out);
};

// The code page name (the bank's, empty for none), if any (*have); false, with err set, when the
// name is not a single-byte code page that iconv knows.
bool bank_code_page(const std::string& name, CodePage* cp, bool* have, std::string* err);

// The refusal of question q, whose text is longer than kMaxTextBytes.
std::string long_text_message(std::int64_t q);

// Opens the test of ctx, a UTF-8 bank where ctx says so; false, with the reason reported, when it
// cannot be read or one of its texts is longer than any screen can show (first_long_text).
bool open_bank(const Context& ctx, OpenedBank* b);

}  // namespace quizgate
