// The round trip of a test's source: read it, make the bank and key, take the bank apart
// as the export does, write it as Aiken and as GIFT, read each, and make the same bank and
// key again.
#pragma once

#include "aiken_writer.h"
#include "answer_key.h"
#include "bank_layout.h"
#include "gift_writer.h"
#include "memfile.h"
#include "question_bank.h"
#include "source.h"
#include "source_lines.h"

namespace quizgate::fuzz {

// The bank and key that build writes, with the bytes no bank text may hold checked.
inline void bank_and_key(const std::vector<SourceQuestion>& qs, std::string* bank,
                         std::string* key) {
  for (const SourceQuestion& q : qs) {
    std::string text = append_bank_text(q, nullptr, bank);
    key->push_back(static_cast<char>(answer_code(answer_digit_of(q.answer))));
    FUZZ_CHECK(text.find('\xb1') == std::string::npos);
    FUZZ_CHECK(text.find('\x1a') == std::string::npos);
    FUZZ_CHECK(text.find('\r') == std::string::npos);
  }
}

// Builds the bank and key again from exported, a source in format, and checks that they
// are bank and key. A source with a line longer than build reads is one that export
// refuses to write, and is passed over.
inline void check_built_again(const std::string& exported, SourceFormat format,
                              const std::string& bank, const std::string& key) {
  LineScan scan;
  if (format == SourceFormat::kGift) scan.max_run = kMaxGiftQuestion;
  if (!scan_lines(&scan, exported)) return;
  std::vector<SourceQuestion> again;
  std::vector<Finding> errors;
  FUZZ_CHECK(read_source(exported, format, nullptr, &again, &errors));
  std::string bank2, key2;
  bank_and_key(again, &bank2, &key2);
  FUZZ_CHECK(bank2 == bank);
  FUZZ_CHECK(key2 == key);
}

inline void check_round_trip(const std::vector<SourceQuestion>& qs) {
  std::string bank, key;
  bank_and_key(qs, &bank, &key);
  MemFile bank_file(bank), key_file(key);
  TextFile g, f;
  std::string err;
  FUZZ_CHECK(g.open(bank_file.path(), &err) && f.open(key_file.path(), &err));
  std::int64_t question_count = count_entries(f);
  FUZZ_CHECK(question_count == static_cast<std::int64_t>(qs.size()));
  std::vector<std::int64_t> position;
  FUZZ_CHECK(build_positions(g, question_count, &position));
  std::string exported;
  std::vector<SourceQuestion> backs;
  bool indented = false;
  for (std::int64_t q = 1; q <= question_count; ++q) {
    SourceQuestion back;
    FUZZ_CHECK(parse_bank_text(question_text(g, position[static_cast<size_t>(q)]), &back));
    back.answer = answer_for(f, q) - '1';
    exported += aiken_text(back) + "\n";
    indented = indented || back.text[0].starts_with(' ') || back.text[0].starts_with('\t');
    backs.push_back(back);
  }
  check_built_again(exported, SourceFormat::kAiken, bank, key);
  // GIFT has no way to write the blanks that start a question's text: Moodle trims them.
  if (!indented) check_built_again(gift_text(backs), SourceFormat::kGift, bank, key);
}

// One fuzz input as a source in format: whatever build takes must round-trip.
inline int fuzz_source(const uint8_t* data, size_t size, SourceFormat format) {
  std::vector<SourceQuestion> qs;
  std::vector<Finding> errors;
  bool ok = read_source(std::string_view(reinterpret_cast<const char*>(data), size), format,
                        nullptr, &qs, &errors);
  FUZZ_CHECK(ok == errors.empty());
  if (ok) check_round_trip(qs);
  return 0;
}

}  // namespace quizgate::fuzz
