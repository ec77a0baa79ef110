#pragma once
// FNV-1a, the one hash of the tree whose values outlive a process or pass between processes:
// runtime file and socket names that other programs of the user compute too, the suggestion
// tables, file digests. Its values never change: the basis and primes are the published ones.
//
//   kor::Fnv1a("foobar") == 0x85944171f73967e8
//   hash = kor::Fnv1aStep(hash, unit);  // one unit wider than a byte (a UTF-16 unit) at a time

#include <cstdint>
#include <string_view>

namespace kor {

// 64 bits.
inline constexpr std::uint64_t kFnv1aBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1aPrime = 0x100000001b3ull;

// The hash with one more unit folded in: the unit's value whole, whatever its width.
constexpr std::uint64_t Fnv1aStep(std::uint64_t hash, std::uint64_t unit) noexcept {
  return (hash ^ unit) * kFnv1aPrime;
}

// The bytes of `bytes`, each taken unsigned, folded into `hash`.
constexpr std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = kFnv1aBasis) noexcept {
  for (const char c : bytes)
    hash = Fnv1aStep(hash, static_cast<unsigned char>(c));
  return hash;
}

// 32 bits, for tables that keep a short hash.
inline constexpr std::uint32_t kFnv1a32Basis = 2166136261u;
inline constexpr std::uint32_t kFnv1a32Prime = 16777619u;

constexpr std::uint32_t Fnv1a32(std::string_view bytes) noexcept {
  std::uint32_t hash = kFnv1a32Basis;
  for (const char c : bytes)
    hash = (hash ^ static_cast<unsigned char>(c)) * kFnv1a32Prime;
  return hash;
}

}  // namespace kor
