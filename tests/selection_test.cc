#include "selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace quizgate {
namespace {

TEST(Selection, GeneratorGivesItsKnownValues) {
  srand(0);
  EXPECT_EQ(rand(), 0);
  EXPECT_EQ(rand(), 346);
  srand(1);
  // state = 22695478, whose bits 16..30 are 346.
  EXPECT_EQ(rand(), (22695478u >> 16) & 0x7fff);
}

TEST(Selection, RandomStaysInRange) {
  srand(7);
  for (std::int64_t num : {1, 2, 16, 201, 32768, 65538, 1000000}) {
    for (int i = 0; i < 2000; ++i) {
      std::int64_t v = random(num);
      ASSERT_GE(v, 0);
      ASSERT_LT(v, num);
    }
  }
}

TEST(Selection, RandomAgreesWith32BitArithmeticWhereItDoesNotOverflow) {
  for (std::int64_t num : {16, 65537, 65538}) {
    srand(99);
    std::uint32_t state = 99;
    for (int i = 0; i < 1000; ++i) {
      state = state * 22695477u + 1u;
      auto r = static_cast<std::int32_t>((state >> 16) & 0x7fff);
      std::int32_t expect = r * static_cast<std::int32_t>(num) / 32768;
      ASSERT_EQ(random(num), expect);
    }
  }
}

TEST(Selection, FifteenDistinctQuestionsFromTheBank) {
  for (std::int64_t kolvo : {15, 16, 200, 5000, 100000}) {
    for (std::uint16_t seed : {0, 1, 4242, 65535}) {
      srand(seed);
      Questions q = draw_questions(kolvo);
      std::set<std::int64_t> seen(q.begin() + 1, q.end());
      EXPECT_EQ(seen.size(), 15u) << kolvo;
      EXPECT_GE(*seen.begin(), 1);
      EXPECT_LE(*seen.rbegin(), kolvo);
    }
  }
}

TEST(Selection, SameSeedSameTest) {
  srand(31337);
  Questions a = draw_questions(200);
  srand(31337);
  Questions b = draw_questions(200);
  EXPECT_EQ(a, b);
  srand(31338);
  EXPECT_NE(draw_questions(200), a);
}

TEST(Selection, FifteenQuestionBankAsksEveryQuestionOnce) {
  srand(2024);
  Questions q = draw_questions(15);
  std::vector<std::int64_t> sorted(q.begin() + 1, q.end());
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 15; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], i + 1);
}

}  // namespace
}  // namespace quizgate
