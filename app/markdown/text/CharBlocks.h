#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nolu {

// Text is scanned eight UTF-16 units at a time where most units matter to
// nobody: a block is tested for any of a few characters with one vector
// compare each (GCC and Clang vector types, on any target), and only a
// block holding one is read unit by unit.
inline constexpr std::ptrdiff_t kCharBlock = 8;

namespace char_blocks {
typedef std::uint16_t Units __attribute__((vector_size(16)));
typedef std::uint64_t Halves __attribute__((vector_size(16)));

inline Units load(const char16_t* p) {
  Units v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline bool anySet(Units v) {
  const Halves h = reinterpret_cast<Halves>(v);
  return (h[0] | h[1]) != 0;
}
}  // namespace char_blocks

// Whether any of the `kCharBlock` units at `p` is one of `cs`.
template <char16_t... cs>
inline bool blockHoldsAnyOf(const char16_t* p) {
  const char_blocks::Units v = char_blocks::load(p);
  return char_blocks::anySet(reinterpret_cast<char_blocks::Units>(((v == std::uint16_t(cs)) | ...)));
}

// Whether any of the `kCharBlock` units at `p` is 0x80 or above.
inline bool blockHoldsNonAscii(const char16_t* p) {
  return char_blocks::anySet(char_blocks::load(p) & std::uint16_t(0xFF80));
}

}  // namespace nolu
