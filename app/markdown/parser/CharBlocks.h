#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QStringView>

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

// `c` in every lane (spelt out: Clang 14 fails on a vector compared with a
// scalar).
inline Units splat(char16_t c) {
  const std::uint16_t u = c;
  return Units{u, u, u, u, u, u, u, u};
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
  return char_blocks::anySet(reinterpret_cast<char_blocks::Units>(((v == char_blocks::splat(cs)) | ...)));
}

// The first `c` at or after `from` (0 or more) in `s`, or -1: what
// QStringView::indexOf gives for one character, without the set-up of its
// general string search (most searches here end a line a few dozen units on).
inline qsizetype indexOfUnit(QStringView s, char16_t c, qsizetype from = 0) {
  const char16_t* const p = s.utf16();
  const qsizetype n = s.size();
  const char_blocks::Units needle = char_blocks::splat(c);
  qsizetype i = from;
  while (i + kCharBlock <= n &&
         !char_blocks::anySet(reinterpret_cast<char_blocks::Units>(char_blocks::load(p + i) == needle)))
    i += kCharBlock;
  for (; i < n; ++i)
    if (p[i] == c) return i;
  return -1;
}

}  // namespace nolu
