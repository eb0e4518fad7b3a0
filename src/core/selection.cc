#include "selection.h"

#include <sys/random.h>

#include <cerrno>

namespace quizgate {

Generator randomize(std::int64_t now) {
  return seeded(static_cast<std::uint16_t>(now & 0xffff));
}

bool kernel_seeded(Generator* gen) {
  std::uint32_t state = 0;
  ssize_t n;
  // Never blocks: a start waits on no one, and a pool not ready falls back to the clock.
  do {
    n = getrandom(&state, sizeof state, GRND_NONBLOCK);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof state)) return false;
  gen->state = state;
  return true;
}

Generator seeded(std::uint16_t seed) {
  return Generator{seed};
}

int next_value(Generator& gen) {
  gen.state = gen.state * 22695477u + 1u;
  return static_cast<int>((gen.state >> 16) & 0x7fff);
}

std::int64_t random_below(Generator& gen, std::int64_t num) {
  return static_cast<std::int64_t>(next_value(gen)) * num / 32768;
}

Questions draw_questions(Generator& gen, std::int64_t question_count) {
  Questions quest{};
  for (int n = 1; n <= kTestLength; ++n) {
    std::int64_t drawn = 0;  // 0 and a number drawn before are thrown away
    while (drawn == 0) {
      drawn = random_below(gen, question_count + 1);
      for (int c = 1; c < n; ++c)
        if (quest[c] == drawn) drawn = 0;
    }
    quest[n] = drawn;
  }
  return quest;
}

}  // namespace quizgate
