#pragma once
// The library's fast paths, each once with SSE2 and once in plain C++: the scans it repeats over
// many UTF-16 units or boxes. Callers use `simd::best`, the SSE2 half wherever the compiler
// targets it (every x86-64) and the plain half elsewhere. Both halves are compiled on every x86-64
// build and a test runs them against each other, so the plain half, which only other processors
// run, cannot drift from the one we ship.
//
// Inline and header-only, since every scan sits in an inner loop it has to be inlined into. Part
// of the build only: the korutils_internal target gives its folder to our own sources and tests,
// and it is never installed.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kor::detail::simd {

namespace plain {

// The first index in [0, n) where a and b differ, or n when they agree there.
inline std::size_t FirstDifference(const char16_t* a, const char16_t* b, std::size_t n) noexcept {
  std::size_t i = 0;
  while (i < n && a[i] == b[i])
    ++i;
  return i;
}

// The first `c` in [p, end), or end.
inline const char16_t* Find(const char16_t* p, const char16_t* end, char16_t c) noexcept {
  while (p < end && *p != c)
    ++p;
  return p;
}

// Whether the eight units at p are all ASCII digits ('0'..'9'); when they are, `digits` holds
// their values, one per byte, the first in the lowest byte. Reads all eight units.
inline bool EightDigits(const char16_t* p, std::uint64_t& digits) noexcept {
  std::uint64_t packed = 0;
  for (int i = 0; i < 8; ++i) {
    const unsigned value = static_cast<unsigned>(p[i]) - u'0';
    if (value > 9) return false;
    packed |= std::uint64_t{value} << (8 * i);
  }
  digits = packed;
  return true;
}

// The same for four units.
inline bool FourDigits(const char16_t* p, std::uint32_t& digits) noexcept {
  std::uint32_t packed = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned value = static_cast<unsigned>(p[i]) - u'0';
    if (value > 9) return false;
    packed |= value << (8 * i);
  }
  digits = packed;
  return true;
}

// Eight boxes, one per lane: box i spans (minX[i], minY[i]) to (maxX[i], maxY[i]). Bit i of the
// result is set when box i meets the query box, edges included; a NaN meets nothing. The four
// arrays are 16-byte aligned.
inline unsigned BoxesMeeting8(const float* minX, const float* minY, const float* maxX,
                              const float* maxY, float qMinX, float qMinY, float qMaxX,
                              float qMaxY) noexcept {
  unsigned hits = 0;
  for (unsigned i = 0; i < 8; ++i)
    hits |=
        unsigned((minX[i] <= qMaxX) & (qMinX <= maxX[i]) & (minY[i] <= qMaxY) & (qMinY <= maxY[i]))
        << i;
  return hits;
}

}  // namespace plain

#if defined(__SSE2__)
namespace sse2 {

inline std::size_t FirstDifference(const char16_t* a, const char16_t* b, std::size_t n) noexcept {
  std::size_t i = 0;
  // Eight units at a time; only the first differing unit matters to the caller.
  for (; i + 8 <= n; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(x, y)));
    if (equal != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~equal)) / 2;
  }
  // The last few units in one more block that ends at n: the units it shares with the blocks
  // before are equal, so its first difference is the first one.
  if (i < n && n >= 8) {
    const std::size_t last = n - 8;
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + last));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + last));
    const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(x, y)));
    return equal != 0xFFFF ? last + static_cast<std::size_t>(__builtin_ctz(~equal)) / 2 : n;
  }
  return i + plain::FirstDifference(a + i, b + i, n - i);
}

inline const char16_t* Find(const char16_t* p, const char16_t* end, char16_t c) noexcept {
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
  for (; end - p >= 8; p += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits)) / 2;
  }
  return plain::Find(p, end, c);
}

inline bool EightDigits(const char16_t* p, std::uint64_t& digits) noexcept {
  const __m128i units =
      _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi16('0'));
  // Digits are the units that end up 0..9: saturating 9 off them leaves zero.
  const __m128i over = _mm_subs_epu16(units, _mm_set1_epi16(9));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) != 0xFFFF) return false;
  digits = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(units, units)));
  return true;
}

inline bool FourDigits(const char16_t* p, std::uint32_t& digits) noexcept {
  const __m128i units =
      _mm_sub_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi16('0'));
  const __m128i over = _mm_subs_epu16(units, _mm_set1_epi16(9));
  if ((_mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) & 0xFF) != 0xFF) return false;
  digits = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(units, units)));
  return true;
}

inline unsigned BoxesMeeting8(const float* minX, const float* minY, const float* maxX,
                              const float* maxY, float qMinX, float qMinY, float qMaxX,
                              float qMaxY) noexcept {
  const __m128 loX = _mm_set1_ps(qMinX), loY = _mm_set1_ps(qMinY);
  const __m128 hiX = _mm_set1_ps(qMaxX), hiY = _mm_set1_ps(qMaxY);
  unsigned hits = 0;
  for (int half = 0; half < 2; ++half) {
    const __m128 m = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(_mm_load_ps(minX + 4 * half), hiX),
                                           _mm_cmple_ps(loX, _mm_load_ps(maxX + 4 * half))),
                                _mm_and_ps(_mm_cmple_ps(_mm_load_ps(minY + 4 * half), hiY),
                                           _mm_cmple_ps(loY, _mm_load_ps(maxY + 4 * half))));
    hits |= static_cast<unsigned>(_mm_movemask_ps(m)) << (4 * half);
  }
  return hits;
}

}  // namespace sse2

namespace best = sse2;
#else
namespace best = plain;
#endif

}  // namespace kor::detail::simd
