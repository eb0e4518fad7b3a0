#include "opened_bank.h"

#include "answer_key.h"
#include "command_line.h"
#include "key_and_bank.h"
#include "question_bank.h"

namespace quizgate {

std::string OpenedBank::shown_at(std::int64_t pos) {
  std::string text = question_text(bank, pos);
  if (utf8) unescape_utf8_bank(&text);
  return have_code_page ? decode(text, cp) : text;
}

void OpenedBank::shown_into(std::int64_t q, std::string* out) {
  std::int64_t pos = position[static_cast<size_t>(q)];
  if (!have_code_page) {
    // A text with no 13 and no 26 that ends inside the block read shows as it stands (as
    // question_text finds it), and is copied into the storage out already has.
    std::string_view v = bank.view(pos);
    size_t end = v.find(static_cast<char>(kSeparator));
    if (end != std::string_view::npos) {
      std::string_view text = v.substr(0, end);
      if (text.find('\r') == std::string_view::npos &&
          text.find('\x1a') == std::string_view::npos) {
        out->assign(text);
        if (utf8) unescape_utf8_bank(out);
        return;
      }
    }
  }
  *out = shown_at(pos);
}

std::string long_text_message(std::int64_t q) {
  return "question " + std::to_string(q) + ": a text of more than " +
         std::to_string(kMaxTextBytes >> 10) +
         " KiB, more than any screen can show (25 lines of 80 columns); build the test "
         "again from its source";
}

bool bank_code_page(const std::string& name, CodePage* cp, bool* have, std::string* err) {
  *have = !name.empty();
  return !*have || make_code_page(name, "UTF-8", cp, err);
}

bool open_bank(const Context& ctx, OpenedBank* b) {
  std::string err;
  b->utf8 = ctx.utf8_bank;
  if (!bank_code_page(ctx.code_page, &b->cp, &b->have_code_page, &err) ||
      !open_key_and_bank(ctx.dir, &b->key, &b->bank, &err)) {
    error(err);
    return false;
  }
  b->question_count = count_entries(b->key);
  if (!build_positions(b->bank, b->question_count, &b->position)) {
    error_at(kQuestionBankFile, 0,
             "fewer texts than the key's " + std::to_string(b->question_count) + " entries");
    return false;
  }
  if (std::int64_t q = first_long_text(b->bank, b->position)) {
    error_at(kQuestionBankFile, 0, long_text_message(q));
    return false;
  }
  return true;
}

}  // namespace quizgate
