#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace nolu {

// The inputs a custom painter reads, in the order its repaint test compares
// them. Models and layout results compare by identity (a view hands over the
// same object while its source is unchanged); colours, text styles, numbers,
// flags, enum members and rectangles compare by value. A NaN never equals
// anything, so a painter fed NaN always repaints.
//
//   RepaintInputs next;
//   next.identity(layout_.get()).value(baseColor_);
//   if (gate_.changed(std::move(next))) update();
class RepaintInputs {
 public:
  RepaintInputs& identity(const void* object) {
    items_.emplace_back(Identity{object});
    return *this;
  }

  template <class T>
  RepaintInputs& identity(const std::shared_ptr<T>& object) {
    return identity(static_cast<const void*>(object.get()));
  }

  RepaintInputs& value(const QColor& color) {
    items_.emplace_back(color);
    return *this;
  }
  RepaintInputs& value(const QFont& style) {
    items_.emplace_back(style);
    return *this;
  }
  RepaintInputs& value(const QRectF& rect) {
    items_.emplace_back(rect);
    return *this;
  }

  // Numbers, flags and enum members all compare as numbers: 40 and 40.0 are
  // the same input.
  template <class T>
  requires(std::is_arithmetic_v<T> || std::is_enum_v<T>) RepaintInputs& value(T number) {
    if constexpr (std::is_enum_v<T>) {
      items_.emplace_back(double(std::underlying_type_t<T>(number)));
    } else {
      items_.emplace_back(double(number));
    }
    return *this;
  }

  // An optional input: "none" differs from every value, including 0.
  template <class T>
  RepaintInputs& value(const std::optional<T>& maybe) {
    if (maybe) return value(*maybe);
    items_.emplace_back(None{});
    return *this;
  }

  // True when any input differs from the old painter's input at the same
  // position (or the painters compare a different number of inputs).
  bool differsFrom(const RepaintInputs& old) const;

  int size() const { return int(items_.size()); }

 private:
  struct Identity {
    const void* object;
  };
  struct None {};
  using Item = std::variant<None, Identity, double, QColor, QFont, QRectF>;
  static bool equal(const Item& a, const Item& b);

  std::vector<Item> items_;
};

// Keeps the inputs of the last painted state; changed() answers whether the
// new inputs need a repaint and remembers them. The first inputs always paint.
class RepaintGate {
 public:
  bool changed(RepaintInputs next) {
    const bool repaint = !last_ || next.differsFrom(*last_);
    last_ = std::move(next);
    return repaint;
  }
  void reset() { last_.reset(); }

 private:
  std::optional<RepaintInputs> last_;
};

}  // namespace nolu
