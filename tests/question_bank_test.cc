#include "question_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "data_file_checks.h"
#include "reference.h"
#include "terminal.h"

namespace quizgate {
namespace {

using harness::TempDir;

const std::string kSep(1, static_cast<char>(kSeparator));

class Bank : public ::testing::Test {
 protected:
  TempDir dir;
  TextFile g;
  std::string err;
  void load(const std::string& bytes) {
    dir.write("system.scr", bytes);
    ASSERT_TRUE(g.open(dir.file("system.scr"), &err)) << err;
  }
};

TEST_F(Bank, IndexesTextsBySeparator) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t question_count;
    std::vector<std::int64_t> positions;  // from question 1
  };
  const Case cases[] = {
      {"three texts", "AB" + kSep + "CD" + kSep + "EF" + kSep, 3, {0, 3, 6}},
      {"a 13 before a separator counts it twice", "AB\r" + kSep + "CD" + kSep, 3, {0, 3, 4}},
      {"two 13s count it three times", "A\r\r" + kSep + "B" + kSep, 4, {0, 2, 3, 4}},
      {"a separator at offset 0 is not counted", kSep + "AB" + kSep + "CD" + kSep, 2, {0, 4}},
      {"an empty text", "A" + kSep + kSep + "B" + kSep, 3, {0, 2, 3}},
      {"a 26 is not a separator", "A\x1a" + kSep + "B", 2, {0, 3}},
      {"the last text may lack its separator", "A" + kSep + "B", 2, {0, 2}},
      {"texts beyond question_count are not indexed",
       "A" + kSep + "B" + kSep + "C" + kSep,
       2,
       {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.bytes);
    std::vector<std::int64_t> position;
    ASSERT_TRUE(build_positions(g, c.question_count, &position));
    EXPECT_EQ(std::vector<std::int64_t>(position.begin() + 1, position.end()), c.positions);
    // A run asks for the questions in its own order and keeps only their starts.
    std::vector<std::int64_t> asked, starts(static_cast<size_t>(c.question_count));
    for (std::int64_t q = c.question_count; q >= 1; --q) asked.push_back(q);
    ASSERT_TRUE(build_positions(g, c.question_count, asked, starts));
    std::reverse(starts.begin(), starts.end());
    EXPECT_EQ(starts, c.positions);
  }
}

// A UTF-8 bank writes the byte 177 inside a character as 0xFF 0x31, and reads it back. A
// 0xFF that no 0x31 follows, as an old bank in a code page may hold, stays as it is.
TEST(Utf8Bank, TheSeparatorByteOfACharacterIsEscaped) {
  const struct {
    const char* name;
    std::string text, bank;
  } cases[] = {
      {"ñ", "¿Qué año?", "\xc2\xbfQu\xc3\xa9 a\xc3\xff\x31o?"},
      {"б", "будет", "\xd0\xff\x31\xd1\x83\xd0\xb4\xd0\xb5\xd1\x82"},
      {"ű and ı", "tű ı", "t\xc5\xff\x31 \xc4\xff\x31"},
      {"± twice in a row", "±±", "\xc2\xff\x31\xc2\xff\x31"},
      {"a text without any", "What is 15 + 15?\n", "What is 15 + 15?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bank = "x";  // appended to what is there
    escape_utf8_bank(c.text, &bank);
    EXPECT_EQ(bank, "x" + c.bank);
    std::string text = c.bank;
    unescape_utf8_bank(&text);
    EXPECT_EQ(text, c.text);
  }
  for (std::string old : {"\xff", "\xff\x32", "1\xff", "\xff\xff"}) {
    std::string text = old;
    unescape_utf8_bank(&text);
    EXPECT_EQ(text, old);
  }
  std::string pair = "\xff\xff\x31";  // only the second 0xFF starts an escape
  unescape_utf8_bank(&pair);
  EXPECT_EQ(pair, "\xff\xb1");
}

TEST_F(Bank, ShortBankIsFound) {
  load("A" + kSep + "B" + kSep + "C");
  std::vector<std::int64_t> position;
  EXPECT_TRUE(build_positions(g, 3, &position));
  EXPECT_FALSE(build_positions(g, 4, &position));
  EXPECT_FALSE(build_positions(g, 1000000000, &position));
  std::vector<std::int64_t> asked = {3, 1, 2}, starts(3);
  EXPECT_TRUE(build_positions(g, 3, asked, starts));
  EXPECT_EQ(starts, (std::vector<std::int64_t>{4, 0, 2}));
  EXPECT_FALSE(build_positions(g, 4, asked, starts));
  asked = {0, 4, 2};  // numbers outside 1..question_count have no start
  EXPECT_TRUE(build_positions(g, 3, asked, starts));
  EXPECT_EQ(starts, (std::vector<std::int64_t>{-1, -1, 2}));
}

TEST_F(Bank, ShowsTextsByTheTextRules) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t pos;
    std::string shown;
  };
  const Case cases[] = {
      {"second of three", "AB" + kSep + "CD" + kSep + "EF" + kSep, 3, "CD"},
      {"a line end inside shows as two breaks", "A\r\nB" + kSep, 0, "A\n\nB"},
      {"a line end before the separator shows as one", "A\r\n" + kSep, 0, "A\n"},
      {"a 13 before the separator is not shown", "A\r" + kSep, 0, "A"},
      {"an empty text", kSep + kSep, 1, ""},
      {"a bare 13 inside shows the next byte twice", "A\rBC" + kSep, 0, "ABBC"},
      {"a text running to the end", "AB" + kSep + "CD", 3, "CD"},
      {"a text ending in 13s at the end", "AB\r\r", 0, "AB"},
      {"a 26 shows nothing",
       "A\x1a"
       "B" +
           kSep,
       0, "AB"},
      {"past the end", "AB", 10, ""},
      {"high bytes pass", "\x80\xff" + kSep, 0, "\x80\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.bytes);
    EXPECT_EQ(question_text(g, c.pos), c.shown);
  }
}

// What check says of a bank: each odd byte with its question and offset, and a bank that
// the key's count does not fit.
TEST_F(Bank, FindingsNameTheQuestionAndTheOffset) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t question_count;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"a clean bank", "A" + kSep + "B" + kSep, 2, {}},
      {"a 26 inside a text",
       "A" + kSep + "B\x1a" + kSep,
       2,
       {"question 2, offset 3: a byte 26, read as end of file"}},
      {"a control byte, the first of the text only",
       "A\x07\x1b" + kSep + "B" + kSep,
       2,
       {"question 1, offset 1: a control byte 0x07, which quizgate shows as a stand-in; a "
        "terminal would obey it"}},
      {"a 13 before a separator",
       "A\r" + kSep + "B" + kSep,
       3,
       {"question 1, offset 1: a 13 just before a separator makes it count twice"}},
      {"a separator at offset 0",
       kSep + "A" + kSep + "B" + kSep,
       2,
       {"offset 0: a separator at the very start is not counted; the text after it belongs to "
        "no question"}},
      {"too few texts",
       "A" + kSep + "B",
       3,
       {"fewer texts than the key's 3 entries; the program reports a database error"}},
      {"a separator after the last text's own",
       "A" + kSep + "B" + kSep + "C" + kSep,
       2,
       {"more texts than the key's 2 entries; were the bank and the key made by different "
        "builds?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.bytes);
    std::vector<Finding> found = bank_findings(g, c.question_count);
    EXPECT_EQ(reference::messages(found), c.found);
    for (const Finding& f : found) EXPECT_EQ(f.file, kQuestionBankFile);
    EXPECT_EQ(reference::bank_findings(c.bytes, c.question_count), c.found);
  }
}

TEST_F(Bank, IndexesFarMoreThan200Questions) {
  std::string bytes;
  for (int q = 1; q <= 5000; ++q) bytes += "Q" + std::to_string(q) + "\r\n" + kSep;
  load(bytes);
  std::vector<std::int64_t> position;
  ASSERT_TRUE(build_positions(g, 5000, &position));
  EXPECT_EQ(question_text(g, position[4321]), "Q4321\n");
  EXPECT_EQ(question_text(g, position[5000]), "Q5000\n");
}

TEST(BankDifferential, FastPathsAgreeWithTheStepByStepRules) {
  std::mt19937 gen(12345);
  const unsigned char alphabet[] = {13, 13, 13, 26, 177, 177, 10, 'a', 'b'};
  TempDir dir;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(static_cast<size_t>(gen() % 40), '\0');
    for (char& c : bytes) c = static_cast<char>(alphabet[gen() % sizeof alphabet]);
    dir.write("b", bytes);
    TextFile fast;
    std::string err;
    ASSERT_TRUE(fast.open(dir.file("b"), &err));
    auto size = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t question_count = 1; question_count <= 8; ++question_count) {
      std::vector<std::int64_t> a, b;
      bool ok_fast = build_positions(fast, question_count, &a);
      bool ok_slow = reference::build_positions(bytes, question_count, &b);
      ASSERT_EQ(ok_fast, ok_slow) << ::testing::PrintToString(bytes) << " question_count "
                                  << question_count;
      if (ok_fast) {
        ASSERT_EQ(a, b) << ::testing::PrintToString(bytes);
      }
    }
    for (std::int64_t pos = 0; pos <= size + 1; ++pos)
      ASSERT_EQ(question_text(fast, pos), reference::question_text(bytes, pos))
          << ::testing::PrintToString(bytes) << " at " << pos;
    for (std::int64_t question_count : {1, 3})
      ASSERT_EQ(reference::messages(bank_findings(fast, question_count)),
                reference::bank_findings(bytes, question_count))
          << ::testing::PrintToString(bytes);
    auto texts = static_cast<std::int64_t>(reference::texts(bytes).size());
    for (std::int64_t limit = 1; limit <= texts + 2; ++limit)
      ASSERT_EQ(count_texts(fast, limit), std::min(texts, limit))
          << ::testing::PrintToString(bytes);
  }
}

// Texts longer than the first read block, which question_text takes in pieces: a plain
// run of every length around a piece's and a block's end, then each byte that ends a
// run, shown from the start, from inside the run and from its end.
TEST(BankDifferential, LongTextsAgreeWithTheStepByStepRules) {
  TempDir dir;
  for (size_t run : {1, 255, 256, 257, 512, 4095, 4096, 4097, 20000}) {
    for (std::string stop :
         {std::string("\r"), std::string("\r\r"), std::string("\x1a"), std::string("\x1a\r"), kSep,
          std::string("\r") + kSep, std::string()}) {
      std::string bytes = std::string(run, 'a') + stop + "bc" + kSep + "d";
      SCOPED_TRACE(std::to_string(run) + " then " + ::testing::PrintToString(stop));
      dir.write("b", bytes);
      TextFile f;
      std::string err;
      ASSERT_TRUE(f.open(dir.file("b"), &err)) << err;
      auto r = static_cast<std::int64_t>(run);
      for (std::int64_t pos : {std::int64_t{0}, std::int64_t{1}, r - 1, r, r + 1})
        ASSERT_EQ(question_text(f, pos), reference::question_text(bytes, pos)) << "at " << pos;
    }
  }
}

// Banks of several read blocks (4 KiB at the start, doubling to 256 KiB; each scanned in
// pieces of 16 KiB and vector rounds of 64 bytes), in the shape of real ones, with the
// rules' odd cases at every page boundary, where blocks and pieces meet, and at the file's
// start and end.
class BigBank : public ::testing::Test {
 protected:
  static constexpr std::int64_t kPage = 4096;
  std::mt19937 gen{2024};

  std::string filler(size_t size) {
    std::string out;
    for (int q = 1; out.size() < size; ++q)
      out +=
          "\r\nQuestion " + std::to_string(q) + "?\r\n1. one\r\n2. two\r\n3. 3\r\n4. 4\r\n" + kSep;
    out.resize(size);
    return out;
  }
  // Random bytes of the rules' alphabet over [at, at + n).
  void scatter(std::string& bytes, std::int64_t at, std::int64_t n) {
    const unsigned char alphabet[] = {13, 13, 177, 177, 10, 26, 'a'};
    for (std::int64_t k = std::max<std::int64_t>(at, 0);
         k < std::min<std::int64_t>(at + n, static_cast<std::int64_t>(bytes.size())); ++k)
      bytes[static_cast<size_t>(k)] = static_cast<char>(alphabet[gen() % sizeof alphabet]);
  }
  void put(std::string& bytes, std::int64_t at, const std::string& what) {
    bytes.replace(static_cast<size_t>(at), what.size(), what);
  }
  std::vector<std::string> banks() {
    std::vector<std::string> out;
    for (int variant = 0; variant < 8; ++variant) {
      std::string b = filler(static_cast<size_t>(700 * 1024 + variant * 1000 + 37));
      auto size = static_cast<std::int64_t>(b.size());
      // Half of them clean between the odd cases below, so that most pieces are only
      // counted.
      if (variant % 2 == 0)
        for (std::int64_t k = kPage; k < size; k += kPage) scatter(b, k - 70, 140);
      // Separators too dense for one vector lane's counter between two sums.
      put(b, 5 * 16384 + 1000, std::string(12000, static_cast<char>(kSeparator)));
      // A long run of 13s over a piece boundary before a separator: each 13 is a text.
      put(b, 8 * 16384 - 1500, std::string(3000, '\r') + kSep);
      // 13s to the end of a block, the separator first in the next.
      put(b, 258048 - 3, "\r\r\r" + kSep);
      put(b, 520192 - 1, "\r" + kSep);
      if (variant / 2 == 0) put(b, 0, kSep + "\r" + kSep);
      if (variant / 2 == 1) put(b, 0, "\r" + kSep);
      if (variant / 2 == 2) put(b, size - 3, "\r\r" + kSep);
      if (variant / 2 == 3) put(b, size - 2, "\r\r");
      out.push_back(b);
    }
    return out;
  }
};

TEST_F(BigBank, ScanAgreesWithTheStepByStepRules) {
  TempDir dir;
  for (const std::string& bytes : banks()) {
    dir.write("system.scr", bytes);
    TextFile g;
    std::string err;
    ASSERT_TRUE(g.open(dir.file("system.scr"), &err)) << err;
    std::vector<std::int64_t> all = reference::texts(bytes);
    auto total = static_cast<std::int64_t>(all.size());
    std::vector<std::int64_t> position;
    ASSERT_TRUE(build_positions(g, total, &position));
    EXPECT_EQ(std::vector<std::int64_t>(position.begin() + 1, position.end()), all);
    EXPECT_FALSE(build_positions(g, total + 1, &position));
    for (std::int64_t limit : {total / 2, total, total + 2})
      EXPECT_EQ(count_texts(g, limit), std::min(total, limit));
    for (std::int64_t question_count : {total - 2, total, total + 1})
      EXPECT_EQ(reference::messages(bank_findings(g, question_count)),
                reference::bank_findings(bytes, question_count));
    // Every text as the screen shows it, those that cross a block's edge among them.
    for (std::int64_t start : all)
      ASSERT_EQ(question_text(g, start), reference::question_text(bytes, start)) << "at " << start;
    ASSERT_TRUE(build_positions(g, total / 2, &position));
    EXPECT_EQ(position.size(), static_cast<size_t>(total / 2 + 1));

    // As a run asks for them: only the last, so that every piece before it is only
    // counted; a few; and those whose starts lie near a page boundary with some at random.
    std::vector<std::int64_t> near = {total, 1, 2};
    for (std::int64_t q = 1; q <= total; ++q) {
      std::int64_t off = all[static_cast<size_t>(q - 1)] % kPage;
      if (off <= 2 || off >= kPage - 2) near.push_back(q);
    }
    for (int i = 0; i < 50; ++i) near.push_back(1 + static_cast<std::int64_t>(gen() % total));
    std::shuffle(near.begin(), near.end(), gen);
    for (const std::vector<std::int64_t>& asked :
         {std::vector<std::int64_t>{total}, std::vector<std::int64_t>{total / 3, 1, total}, near}) {
      std::vector<std::int64_t> starts(asked.size());
      ASSERT_TRUE(build_positions(g, total, asked, starts));
      for (size_t i = 0; i < asked.size(); ++i) {
        auto expect = all[static_cast<size_t>(asked[i] - 1)];
        ASSERT_EQ(starts[i], expect) << "question " << asked[i];
        ASSERT_EQ(question_text(g, starts[i]), reference::question_text(bytes, expect));
      }
      EXPECT_FALSE(build_positions(g, total + 1, asked, starts));
    }
  }
}

// A run of 13s longer than a read block before a separator: every 13 of it is a text.
TEST_F(Bank, LongRunOf13sCountsEveryOne) {
  const std::int64_t run = 300000;
  load("A" + std::string(run, '\r') + kSep + "B" + kSep);
  std::vector<std::int64_t> expect = {0};
  for (std::int64_t c = 1; c <= run + 1; ++c) expect.push_back(c + 1);
  expect.push_back(run + 4);
  auto question_count = static_cast<std::int64_t>(expect.size());
  std::vector<std::int64_t> position;
  ASSERT_TRUE(build_positions(g, question_count, &position));
  EXPECT_EQ(std::vector<std::int64_t>(position.begin() + 1, position.end()), expect);
  std::vector<std::int64_t> asked = {question_count, question_count - 1, 2}, starts(3);
  ASSERT_TRUE(build_positions(g, question_count, asked, starts));
  EXPECT_EQ(starts, (std::vector<std::int64_t>{run + 4, run + 2, 2}));
  EXPECT_FALSE(build_positions(g, question_count + 1, asked, starts));
}

// The reader itself over the same banks: reads that jump, go on, and step back over the
// aligned blocks' edges.
TEST_F(BigBank, ReaderFollowsTheTextRulesAcrossBlocks) {
  TempDir dir;
  std::string bytes = banks()[1];
  bytes[300000] = 26;  // a 26 in the middle of a block, besides those near page boundaries
  dir.write("f", bytes);
  TextFile f;
  std::string err;
  ASSERT_TRUE(f.open(dir.file("f"), &err)) << err;
  reference::Reader r{bytes};
  auto size = static_cast<std::int64_t>(bytes.size());
  for (int i = 0; i < 3000; ++i) {
    std::int64_t k = static_cast<std::int64_t>(gen() % (size / kPage + 1)) * kPage +
                     static_cast<std::int64_t>(gen() % 9) - 4;
    if (gen() % 4 == 0) k = static_cast<std::int64_t>(gen() % (size + 2));
    k = std::max<std::int64_t>(k, 0);
    ASSERT_EQ(f.read_at(k), r.read_at(k)) << "at " << k;
    for (int n = 0; n < 6; ++n) ASSERT_EQ(f.read_next(), r.read_next()) << "after " << k;
    for (std::int64_t back = k; back >= std::max<std::int64_t>(0, k - 6); --back)
      ASSERT_EQ(f.byte_at(back),
                back < size ? static_cast<unsigned char>(bytes[static_cast<size_t>(back)]) : kEof);
    std::string_view v = f.view(k);
    ASSERT_EQ(v.empty(), k >= size);
    ASSERT_EQ(v, std::string_view(bytes).substr(static_cast<size_t>(std::min(k, size)), v.size()));
  }
  EXPECT_EQ(f.bytes(0, size), bytes);
  for (std::int64_t from : {0, 4000, 290000, 300000, 300001})
    EXPECT_EQ(f.find(26, from),
              static_cast<std::int64_t>(bytes.find('\x1a', static_cast<size_t>(from))));
}

// Every vector path against a plain count, over lengths and start addresses around the
// vector rounds and stretches long enough to fill a lane's counter.
TEST(CountByte, EveryPathAgreesWithAPlainCount) {
  std::vector<CountPath> paths = {CountPath::kScalar};
#if defined(__x86_64__)
  paths.push_back(CountPath::kSse2);
  if (__builtin_cpu_supports("avx2")) paths.push_back(CountPath::kAvx2);
#endif
  std::mt19937 gen(99);
  std::vector<std::string> inputs;
  const char alphabet[] = {13, static_cast<char>(177), 'a'};
  for (int i = 0; i < 3000; ++i) {
    std::string s(gen() % 300, '\0');
    for (char& c : s) c = alphabet[gen() % 3];
    inputs.push_back(s);
  }
  inputs.push_back(std::string(20000, static_cast<char>(177)));
  inputs.push_back(std::string(20000, '\r'));
  std::string pairs;
  for (int i = 0; i < 10000; ++i) pairs += "\r" + kSep;
  inputs.push_back(pairs);
  for (const std::string& s : inputs)
    for (size_t skip : {0, 1, 31, 63}) {
      if (skip > s.size()) continue;
      std::string_view data = std::string_view(s).substr(skip);
      for (bool cr_before : {false, true}) {
        ByteCount expect;
        for (size_t i = 0; i < data.size(); ++i)
          if (data[i] == kSep[0]) {
            ++expect.count;
            if (i > 0 ? data[i - 1] == '\r' : cr_before) expect.after_cr = true;
          }
        for (CountPath path : paths) {
          ByteCount got = count_byte(data, kSeparator, cr_before, path);
          ASSERT_EQ(got.count, expect.count) << path_name(path) << " " << data.size();
          ASSERT_EQ(got.after_cr, expect.after_cr) << path_name(path) << " " << data.size();
        }
      }
    }
}

}  // namespace
}  // namespace quizgate
