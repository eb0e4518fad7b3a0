/*
 * Pins down how a test's questions are drawn: exact values for known seeds, then range and
 * distinctness over several bank sizes. A Generator starts from a given seed, the clock or the
 * kernel; its raw values are scaled below a bound, and draw_questions builds the question numbers
 * from them. Each draw moves the generator it is given, so an expected list holds only for a fresh
 * generator used in the same order.
 */
#include "selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace quizgate {
namespace {

TEST(Selection, GeneratorGivesItsKnownValues) {
  struct Case {
    std::uint16_t seed;
    std::vector<int> first;
  };
  const Case cases[] = {
      {0, {0, 346, 130, 10982}},
      {1, {346, 130, 10982, 1090}},
      {4242, {27235, 3019, 27504, 25957}},
      {65535, {19674, 22826, 13739, 4027}},
  };
  for (const Case& c : cases) {
    Generator gen = seeded(c.seed);
    for (int expected : c.first) EXPECT_EQ(next_value(gen), expected) << "seed " << c.seed;
  }
}

TEST(Selection, RandomStaysInRange) {
  Generator gen = seeded(7);
  // A bound of 1 leaves only 0. With raw values up to 32767, 65538 is the last bound whose product
  // fits a signed 32-bit int (32767 * 65538 = 2147483646); 1000000 needs the wider one.
  for (std::int64_t num : {1, 2, 16, 201, 32768, 65538, 1000000}) {
    for (int i = 0; i < 2000; ++i) {
      std::int64_t v = random_below(gen, num);
      ASSERT_GE(v, 0);
      ASSERT_LT(v, num);
    }
  }
}

TEST(Selection, RandomIsTheOldProgramsThirtyTwoBitQuotient) {
  // The value the old program computed, r * num / 32768 in int, for the first draws of
  // seed 1 (346, 130, 10982): the 64-bit product agrees while the 32-bit one does not
  // overflow.
  struct Case {
    std::int64_t num;
    std::vector<std::int64_t> first;
  };
  const Case cases[] = {
      {16, {0, 0, 5}},
      {201, {2, 0, 67}},
      {65537, {692, 260, 21964}},
  };
  for (const Case& c : cases) {
    Generator gen = seeded(1);
    for (std::int64_t expected : c.first) EXPECT_EQ(random_below(gen, c.num), expected) << c.num;
  }
}

TEST(Selection, KnownSeedsDrawKnownTests) {
  struct Case {
    std::uint16_t seed;
    std::int64_t question_count;
    std::vector<std::int64_t> quest;
  };
  // The bound is one above the bank's size and a 0 is passed over: for seed 1 and 200 questions
  // the draws scale by 201 to 2, 0, 67, and the list begins 2, 67.
  const Case cases[] = {
      {0, 15, {5, 3, 8, 11, 15, 4, 7, 1, 9, 2, 13, 10, 12, 6, 14}},
      {1, 200, {2, 67, 6, 71, 43, 107, 39, 140, 190, 55, 89, 21, 113, 8, 33}},
      {4242,
       100000,
       {83115, 9213, 83936, 79215, 83557, 75067, 64453, 19409, 53879, 33200, 16085, 30618, 6185,
        68561, 72803}},
  };
  for (const Case& c : cases) {
    Generator gen = seeded(c.seed);
    Questions q = draw_questions(gen, c.question_count);
    // Question numbers start at index 1, so element 0 stays out of the comparison.
    EXPECT_EQ(std::vector<std::int64_t>(q.begin() + 1, q.end()), c.quest) << "seed " << c.seed;
  }
}

TEST(Selection, FifteenDistinctQuestionsFromTheBank) {
  for (std::int64_t question_count : {15, 16, 200, 5000, 100000}) {
    for (std::uint16_t seed : {0, 1, 4242, 65535}) {
      Generator gen = seeded(seed);
      Questions q = draw_questions(gen, question_count);
      // The set drops repeats, so a size of 15 proves the numbers distinct, and its order puts the
      // smallest first and the largest last.
      std::set<std::int64_t> seen(q.begin() + 1, q.end());
      EXPECT_EQ(seen.size(), 15u) << question_count;
      EXPECT_GE(*seen.begin(), 1);
      EXPECT_LE(*seen.rbegin(), question_count);
    }
  }
}

TEST(Selection, SameSeedSameTest) {
  Generator a = seeded(31337), b = seeded(31337), c = seeded(31338);
  Questions first = draw_questions(a, 200);
  EXPECT_EQ(draw_questions(b, 200), first);
  EXPECT_NE(draw_questions(c, 200), first);
}

// The clock's draw is one of 65,536 seeds, the same for every start in a second; the
// kernel's fills the whole state, differently at each start.
TEST(Selection, TheClocksDrawIsTheSecondsAndTheKernelsIsNoOnes) {
  EXPECT_EQ(randomize(1798070400).state, 1798070400u & 0xffff);
  // Only the low 16 bits of the time count, so the seed comes round again after 65536 seconds, a
  // little over 18 hours.
  EXPECT_EQ(randomize(1798070400 + 65536).state, randomize(1798070400).state);
  std::set<std::uint32_t> states;
  bool high_bits = false;
  for (int k = 0; k < 8; ++k) {
    Generator gen;
    ASSERT_TRUE(kernel_seeded(&gen));
    states.insert(gen.state);
    high_bits = high_bits || (gen.state >> 16) != 0;
  }
  // Eight equal states, or eight without a high bit, come once in 2^128 runs at most.
  EXPECT_GT(states.size(), 1u);
  EXPECT_TRUE(high_bits);
}

// With no question to spare, a single repeat would leave a gap in 1 to 15.
TEST(Selection, FifteenQuestionBankAsksEveryQuestionOnce) {
  Generator gen = seeded(2024);
  Questions q = draw_questions(gen, 15);
  std::vector<std::int64_t> sorted(q.begin() + 1, q.end());
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 15; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], i + 1);
}

}  // namespace
}  // namespace quizgate
