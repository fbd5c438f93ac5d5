#pragma once

namespace nolu::win {

// A window's place and size in physical pixels.
struct PixelBounds {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelBounds&, const PixelBounds&) = default;
};

// Logical units are pixels at 96 dpi. Each product is truncated toward
// zero: 10 at 168 dpi is 17.
constexpr PixelBounds scaleToDpi(int x, int y, int width, int height, unsigned dpi) {
  const double scale = dpi / 96.0;
  return {static_cast<int>(x * scale), static_cast<int>(y * scale), static_cast<int>(width * scale),
          static_cast<int>(height * scale)};
}

}  // namespace nolu::win
