#include "question_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "data_file_checks.h"
#include "terminal.h"

namespace quizgate {
namespace {

using harness::TempDir;

const std::string kSep(1, static_cast<char>(kSeparator));

// The bank's two operations as they are stated, one read_at or read_next at a time: the
// scan for the starts, and the copy of a text to the screen. They take a text's bytes
// once for every 13 before them, so they are only run on the tests' small banks, to set
// the scan and the copy of the module beside them.
struct ByReads {
  TextFile& g;
  std::int64_t size;

  // position[1..question_count] as the scan finds them, or false where it passes the end.
  bool build_positions(std::int64_t question_count, std::vector<std::int64_t>* position) {
    position->assign(2, 0);
    std::int64_t c = 0;
    for (std::int64_t n = 2; n <= question_count; ++n) {
      do {
        c = c + 1;
        if (c > size) return false;
      } while (g.read_at(c) != kSeparator);
      position->push_back(c + 1);
    }
    return true;
  }
  // The start of every text the scan finds in the whole bank.
  std::vector<std::int64_t> texts() {
    std::vector<std::int64_t> starts = {0};
    for (std::int64_t c = 1; c <= size; ++c)
      if (g.read_at(c) == kSeparator) starts.push_back(c + 1);
    return starts;
  }
  // The copy of the text at pos, stopped where only 13s are left before the physical end.
  std::string question_text(std::int64_t pos) {
    std::string out;
    int look = g.read_at(pos);
    while (look != kSeparator) {
      std::int64_t k = pos;
      while (k < size && g.byte_at(k) == 13) ++k;
      if (k >= size) break;
      int c = g.read_at(pos);
      if (c != kEof) out.push_back(static_cast<char>(c));
      pos = pos + 1;
      look = g.read_next();
    }
    return out;
  }
};

std::vector<std::string> messages(const std::vector<Finding>& found) {
  std::vector<std::string> out;
  for (const Finding& f : found) out.push_back(f.message);
  return out;
}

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
    EXPECT_EQ(messages(found), c.found);
    for (const Finding& f : found) EXPECT_EQ(f.file, kQuestionBankFile);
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

// That the scan's starts, its count and what check says of the count agree with the reads
// as stated for bank, for each question_count up to most_questions, and that the text at
// each offset of shown_from (every offset when it is empty) shows as the copy by reads
// shows it. The bank is written in dir.
void expect_as_by_reads(const TempDir& dir, const std::string& bytes, std::int64_t most_questions,
                        std::vector<std::int64_t> shown_from = {}) {
  dir.write("b", bytes);
  TextFile g, r;
  std::string err;
  ASSERT_TRUE(g.open(dir.file("b"), &err)) << err;
  ASSERT_TRUE(r.open(dir.file("b"), &err)) << err;
  ByReads reads{r, static_cast<std::int64_t>(bytes.size())};
  std::vector<std::int64_t> all = reads.texts();
  auto total = static_cast<std::int64_t>(all.size());
  for (std::int64_t question_count = 1; question_count <= most_questions; ++question_count) {
    SCOPED_TRACE("question_count " + std::to_string(question_count));
    std::vector<std::int64_t> got, expect;
    bool ok = reads.build_positions(question_count, &expect);
    ASSERT_EQ(build_positions(g, question_count, &got), ok);
    ASSERT_EQ(ok, question_count <= total);
    if (ok) {
      ASSERT_EQ(got, expect);
    }
    ASSERT_EQ(count_texts(g, question_count), std::min(question_count, total));
    // check tells a bank short of the key's count, and one of at least two texts more.
    std::vector<std::string> found = messages(bank_findings(g, question_count));
    auto says = [&](const char* what) {
      return std::any_of(found.begin(), found.end(),
                         [&](const std::string& m) { return m.find(what) != std::string::npos; });
    };
    ASSERT_EQ(says("fewer texts than the key's"), question_count > total);
    ASSERT_EQ(says("more texts than the key's"), question_count + 2 <= total);
  }
  if (shown_from.empty())
    for (std::int64_t pos = 0; pos <= std::ssize(bytes) + 1; ++pos) shown_from.push_back(pos);
  for (std::int64_t pos : shown_from)
    ASSERT_EQ(question_text(g, pos), reads.question_text(pos)) << "at " << pos;
}

TEST(BankByReads, SmallBanksOfTheOddBytes) {
  std::mt19937 gen(12345);
  const unsigned char alphabet[] = {13, 13, 13, 26, 177, 177, 10, 'a', 'b'};
  TempDir dir;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(static_cast<size_t>(gen() % 40), '\0');
    for (char& c : bytes) c = static_cast<char>(alphabet[gen() % sizeof alphabet]);
    SCOPED_TRACE(::testing::PrintToString(bytes));
    expect_as_by_reads(dir, bytes, 8);
    if (HasFatalFailure()) return;
  }
}

// Texts longer than a read block: a plain run of every length around a block's end, then
// each byte that ends a run, shown from the start, from inside the run and from its end.
TEST(BankByReads, LongTexts) {
  const auto b = static_cast<size_t>(TextFile::kBlock);
  TempDir dir;
  for (size_t run : {size_t{1}, size_t{255}, b - 3, b - 1, b, b + 1}) {
    for (const std::string& stop :
         {std::string("\r"), std::string("\r\r"), std::string("\x1a"), std::string("\x1a\r"), kSep,
          std::string("\r") + kSep, std::string()}) {
      SCOPED_TRACE(std::to_string(run) + " then " + ::testing::PrintToString(stop));
      auto r = static_cast<std::int64_t>(run);
      expect_as_by_reads(dir, std::string(run, 'a') + stop + "bc" + kSep + "d", 4,
                         {0, 1, r - 1, r, r + 1, r + 2});
      if (HasFatalFailure()) return;
    }
  }
}

// Banks of some blocks in the shape of real ones, with the rules' odd cases at every
// block's edge and at the file's start and end, as a run asks for them: a few questions'
// starts kept, every other text only counted.
TEST(BankByReads, BanksOfSeveralBlocks) {
  const std::int64_t b = TextFile::kBlock;
  std::mt19937 gen(2024);
  for (int variant = 0; variant < 4; ++variant) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    std::string bytes;
    for (int q = 1; std::ssize(bytes) < 4 * b + 37 * variant; ++q)
      bytes +=
          "\r\nQuestion " + std::to_string(q) + "?\r\n1. one\r\n2. two\r\n3. 3\r\n4. 4\r\n" + kSep;
    auto put = [&](std::int64_t at, const std::string& what) {
      bytes.replace(static_cast<size_t>(at), what.size(), what);
    };
    const unsigned char alphabet[] = {13, 13, 177, 177, 10, 26, 'a'};
    for (std::int64_t edge = b; edge < std::ssize(bytes); edge += b)
      for (std::int64_t k = edge - 40; k < std::min(edge + 40, std::ssize(bytes)); ++k)
        bytes[static_cast<size_t>(k)] = static_cast<char>(alphabet[gen() % sizeof alphabet]);
    put(b - 1500, std::string(3000, '\r') + kSep);  // each 13 of the run starts a text
    put(2 * b - 3, "\r\r\r" + kSep);                // the separator first in the next block
    put(0, variant % 2 == 0 ? kSep + "\r" + kSep : "\r" + kSep);
    put(std::ssize(bytes) - 3, variant < 2 ? "\r\r" + kSep : "a\r\r");

    TempDir dir;
    dir.write("b", bytes);
    TextFile g;
    std::string err;
    ASSERT_TRUE(g.open(dir.file("b"), &err)) << err;
    std::vector<std::int64_t> all = ByReads{g, std::ssize(bytes)}.texts();
    // Every text from its start, and from each offset near a block's edge.
    std::vector<std::int64_t> shown_from = all;
    for (std::int64_t edge = b; edge < std::ssize(bytes); edge += b)
      for (std::int64_t k = edge - 50; k < edge + 50; ++k) shown_from.push_back(k);
    expect_as_by_reads(dir, bytes, 3, shown_from);
    if (HasFatalFailure()) return;
    auto total = std::ssize(all);
    std::vector<std::int64_t> position;
    ASSERT_TRUE(build_positions(g, total, &position));
    EXPECT_EQ(std::vector<std::int64_t>(position.begin() + 1, position.end()), all);
    EXPECT_FALSE(build_positions(g, total + 1, &position));
    std::vector<std::int64_t> asked = {total, 1, 2};
    for (int i = 0; i < 40; ++i) asked.push_back(1 + static_cast<std::int64_t>(gen() % total));
    std::vector<std::int64_t> starts(asked.size());
    ASSERT_TRUE(build_positions(g, total, asked, starts));
    for (size_t i = 0; i < asked.size(); ++i)
      ASSERT_EQ(starts[i], all[static_cast<size_t>(asked[i] - 1)]) << "question " << asked[i];
    EXPECT_FALSE(build_positions(g, total + 1, asked, starts));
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

}  // namespace
}  // namespace quizgate
