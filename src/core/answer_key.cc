#include "answer_key.h"

#include <algorithm>

namespace quizgate {

char answer_digit(int code) {
  for (size_t i = 0; i < kAnswerCodes.size(); ++i)
    if (code == kAnswerCodes[i]) return static_cast<char>('1' + i);
  return '?';
}

unsigned char answer_code(char digit) {
  int index = answer_index(digit);
  return index == kNoAnswer ? '?' : kAnswerCodes[static_cast<size_t>(index)];
}

std::int64_t count_entries(TextFile& f) {
  f.read_next();  // the first entry is always counted, whatever it holds
  // read_at(k) is end of file exactly when only 13s stand between k and the first 26 or
  // the end at or after offset 1. So the count is that 26's offset less the 13s just
  // before it, never below 1.
  std::int64_t end = f.find(26, 1);
  if (end < 0) end = std::max<std::int64_t>(f.size(), 1);
  std::int64_t k = end;
  while (k > 1 && f.byte_at(k - 1) == 13) --k;
  return k;
}

char answer_for(TextFile& f, std::int64_t q) {
  return answer_digit(f.read_at(q - 1));
}

}  // namespace quizgate
