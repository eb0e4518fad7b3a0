// The text reader against its rules, one byte at a time. With b the byte at offset k:
//   k at or past the end, or b = 26:  read_at(k) is end of file, and so is each read_next after;
//   b = 13:                            read_at(k) reads as read_at(k + 1), and so do the
//                                      read_next calls after it;
//   any other b:                       read_at(k) is b, and the read_next calls after it
//                                      read as read_at(k + 1) and those after it.
// Together these fix every read, so each script of reads is held against a second reader
// of the same file one offset on. find and bytes are held against the raw bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "memfile.h"
#include "textfile.h"

using namespace quizgate;

namespace {

// read_at(k), then n read_next calls.
std::vector<int> reads(TextFile& f, std::int64_t k, int n) {
  std::vector<int> out = {f.read_at(k)};
  for (int i = 0; i < n; ++i) out.push_back(f.read_next());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Filler in front moves the input onto the edge of the reader's first block, where reads
  // and finds go on in the next; the script's offsets start a little before the input.
  std::int64_t pad = in.ConsumeIntegralInRange<int>(0, 3) == 3 ? TextFile::kBlock - 40 : 0;
  std::int64_t base = pad > 0 ? pad - 16 : 0;
  size_t ops = in.ConsumeIntegralInRange<size_t>(0, 32);
  std::vector<std::pair<std::int64_t, int>> script;
  for (size_t i = 0; i < ops; ++i)
    script.emplace_back(in.ConsumeIntegralInRange<std::int64_t>(0, 70000),
                        in.ConsumeIntegralInRange<int>(0, 8));
  // One buffer for every input, so that the filler is not allocated and cleared again.
  static std::string bytes;
  bytes.assign(static_cast<size_t>(pad), 'x');
  bytes += in.ConsumeRemainingBytesAsString();
  auto end = static_cast<std::int64_t>(bytes.size());
  fuzz::MemFile file(bytes);
  TextFile f, next;
  std::string err;
  FUZZ_CHECK(f.open(file.path(), &err));
  FUZZ_CHECK(next.open(file.path(), &err));
  for (auto [k, n] : script) {
    // Most offsets past the end are moved onto the input, to meet its bytes.
    if (base + k > end + 2 && k % 8 != 0) k %= end - base + 3;
    k += base;
    std::vector<int> got = reads(f, k, n);
    int b = k < end ? static_cast<unsigned char>(bytes[static_cast<size_t>(k)]) : -1;
    if (b == -1 || b == 26) {
      FUZZ_CHECK(got == std::vector<int>(got.size(), kEof));
    } else if (b == 13) {
      FUZZ_CHECK(got == reads(next, k + 1, n));
    } else {
      FUZZ_CHECK(got[0] == b);
      if (n > 0) {
        std::vector<int> after = reads(next, k + 1, n - 1);
        FUZZ_CHECK(std::equal(after.begin(), after.end(), got.begin() + 1));
      }
    }
    const void* hit =
        k < end ? memchr(bytes.data() + k, 177, bytes.size() - static_cast<size_t>(k)) : nullptr;
    std::int64_t expect = hit ? static_cast<const char*>(hit) - bytes.data() : -1;
    FUZZ_CHECK(f.find(177, k) == expect);
  }
  FUZZ_CHECK(f.bytes(0, f.size()) == bytes);
  return 0;
}
