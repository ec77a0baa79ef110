#include "korutils/Fnv1a.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace kor {
namespace {

// Names of runtime files and sockets, suggestion tables and file digests are these values: they
// must be the published FNV-1a ones, bytes taken unsigned, for good.
static_assert(Fnv1a("foobar") == 0x85944171f73967e8ull, "usable at compile time");

TEST(Fnv1a, PublishedValuesAndUnsignedBytes) {
  struct Case {
    std::string_view bytes;
    std::uint64_t hash64;
    std::uint32_t hash32;
  };
  const Case cases[] = {
      {"", 0xcbf29ce484222325ull, 0x811c9dc5u},
      {"a", 0xaf63dc4c8601ec8cull, 0xe40c292cu},
      {"foobar", 0x85944171f73967e8ull, 0xbf9cf968u},
      // A byte above 0x7f: a signed char widened would flip the high bits.
      {"\xff\x80", 0x0a9a2607b6f6e56aull, 0xee1eea4au},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bytes));
    EXPECT_EQ(Fnv1a(c.bytes), c.hash64);
    EXPECT_EQ(Fnv1a32(c.bytes), c.hash32);
  }
}

TEST(Fnv1a, StepsTakeWholeUnitsAndContinueARun) {
  // UTF-16 units whole, as the suggestion tables hash them: U+00C4, U+20AC.
  EXPECT_EQ(Fnv1aStep(Fnv1aStep(kFnv1aBasis, 0x00C4), 0x20AC), 0x0a921c07b6d5064dull);
  // A run continued from an earlier hash is the hash of both parts at once.
  EXPECT_EQ(Fnv1a("bar", Fnv1a("foo")), Fnv1a("foobar"));
}

}  // namespace
}  // namespace kor
