// The text reader against the rules written out step by step.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstring>

#include "memfile.h"
#include "reference.h"
#include "textfile.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  size_t ops = in.ConsumeIntegralInRange<size_t>(0, 64);
  std::vector<std::pair<bool, std::int64_t>> script;
  for (size_t i = 0; i < ops; ++i)
    script.emplace_back(in.ConsumeBool(), in.ConsumeIntegralInRange<std::int64_t>(0, 300000));
  std::string bytes = in.ConsumeRemainingBytesAsString();
  fuzz::MemFile file(bytes);
  TextFile f;
  std::string err;
  FUZZ_CHECK(f.open(file.path(), &err));
  reference::Reader r{bytes};
  for (auto [at, k] : script) {
    if (at)
      FUZZ_CHECK(f.read_at(k) == r.read_at(k));
    else
      FUZZ_CHECK(f.read_next() == r.read_next());
    const void* hit = k < static_cast<std::int64_t>(bytes.size())
                          ? memchr(bytes.data() + k, 177, bytes.size() - static_cast<size_t>(k))
                          : nullptr;
    std::int64_t expect = hit ? static_cast<const char*>(hit) - bytes.data() : -1;
    FUZZ_CHECK(f.find(177, k) == expect);
  }
  FUZZ_CHECK(f.bytes(0, f.size()) == bytes);
  return 0;
}
