// The random choice of the test's questions: the generator, its seeding and the draw.
#pragma once

#include <array>
#include <cstdint>

namespace quizgate {

constexpr int kTestLength = 15;

// From this many right answers of kTestLength a test is satisfactory: the verdict of the
// results screen and of the instructor's results.
constexpr int kSatisfactory = 9;

// Question numbers asked at sequence positions 1..15 (element 0 unused).
using Questions = std::array<std::int64_t, kTestLength + 1>;

// The old C library's linear congruential generator: one 32-bit state, held by the caller
// so that a test of the program can replay any seed.
struct Generator {
  std::uint32_t state = 0;
};

// A generator seeded with the clock's seconds since 1970 (now), cut to 16 bits: two runs
// started within the same second draw the same test, as the old program did.
Generator randomize(std::int64_t now);

// A generator whose whole 32-bit state comes from the kernel's random source (getrandom(2)),
// so that no two starts can be told to draw alike: one of 2^32 states, known to no one.
// False, with gen untouched, when the kernel gives none (a kernel before 3.17, or a pool
// not yet ready at boot); the caller then falls back to randomize.
bool kernel_seeded(Generator* gen);

// A generator whose state is seed; the upper 16 bits of the state start at 0.
Generator seeded(std::uint16_t seed);

// Steps the generator (state * 22695477 + 1, modulo 2^32) and returns bits 16..30 of the
// new state: 0..32767.
int next_value(Generator& gen);

// (next_value() * num) / 32768: a value 0..num-1. The product is formed in 64 bits, so it
// agrees with 32-bit arithmetic wherever that does not overflow and is defined beyond.
std::int64_t random_below(Generator& gen, std::int64_t num);

// Fills 1..15 with the first 15 distinct non-zero values of random_below(question_count + 1), in
// the order drawn. question_count must be at least 15.
Questions draw_questions(Generator& gen, std::int64_t question_count);

}  // namespace quizgate
