// The random choice of the test's questions: the generator, its seeding and the draw.
#pragma once

#include <array>
#include <cstdint>

namespace quizgate {

constexpr int kTestLength = 15;

// Question numbers asked at sequence positions 1..15 (element 0 unused).
using Questions = std::array<std::int64_t, kTestLength + 1>;

// Seeds the generator with the clock's seconds since 1970, cut to 16 bits.
void randomize();

// Sets the generator's state to seed.
void srand(std::uint16_t seed);

// Steps the generator (state * 22695477 + 1, modulo 2^32) and returns bits 16..30 of the
// new state: 0..32767.
int rand();

// (rand() * num) / 32768: a value 0..num-1. The product is formed in 64 bits, so it
// agrees with 32-bit arithmetic wherever that does not overflow and is defined beyond.
std::int64_t random(std::int64_t num);

// Fills 1..15 with the first 15 distinct non-zero values of random(kolvo + 1), in the
// order drawn. kolvo must be at least 15.
Questions draw_questions(std::int64_t kolvo);

}  // namespace quizgate
