#include "selection.h"

#include <ctime>

namespace quizgate {
namespace {

std::uint32_t state = 0;

}  // namespace

void randomize() {
  srand(static_cast<std::uint16_t>(std::time(nullptr) & 0xffff));
}

void srand(std::uint16_t seed) {
  state = seed;
}

int rand() {
  state = state * 22695477u + 1u;
  return static_cast<int>((state >> 16) & 0x7fff);
}

std::int64_t random(std::int64_t num) {
  return static_cast<std::int64_t>(rand()) * num / 32768;
}

Questions draw_questions(std::int64_t kolvo) {
  Questions quest{};
  for (int n = 1; n <= kTestLength; ++n) {
    std::int64_t vopr = 0;
    while (vopr == 0) {
      vopr = random(kolvo + 1);
      for (int c = 1; c < n; ++c)
        if (quest[c] == vopr) vopr = 0;
    }
    quest[n] = vopr;
  }
  return quest;
}

}  // namespace quizgate
