/*
 * Keeps a copy of the current theme's palette and dark flag for the getters and refreshes it
 * whenever AppThemeState reports a change. The static functions use none of that copy. toneInk()
 * lays a tint of the tone over the page, then measures candidate shades with contrastRatio(),
 * which rests on luminance().
 */
#include "core/theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace nolu {

namespace {

double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(const QColor& c) {
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

Theme::Theme(QObject* parent) : QObject(parent) {
  connect(&AppThemeState::instance(), &AppThemeState::changed, this, [this] {
    // Read before dark_ is overwritten; both fields are new before either signal goes out, so
    // handlers never see a mixed state.
    const bool wasDark = dark_;
    shown_ = currentAppTheme().colours;
    dark_ = currentAppTheme().isDark();
    Q_EMIT coloursChanged();
    if (dark_ != wasDark) Q_EMIT darkChanged();
  });
  shown_ = currentAppTheme().colours;
  dark_ = currentAppTheme().isDark();
}

double Theme::contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Theme::over(const QColor& top, const QColor& base) { return colourOver(top, base); }

QColor Theme::toneInk(const QColor& tone, const QColor& page) {
  // A pick's 16 % of the tone on a card's 7 % of another (a darker red
  // under an orange chip) darkens the ground as 28 % of the tone alone would.
  constexpr double kTint = 0.28;
  constexpr double kRatio = 4.5;
  QColor tint = tone;
  tint.setAlphaF(kTint);
  const QColor under = colourOver(tint, page);
  QColor ink = tone.toHsl();
  ink.setAlpha(255);
  if (contrastRatio(ink, under) >= kRatio) return ink.toRgb();
  // On any ground black or white reaches at least 4.58 : 1 (the square root of 21), so stepping
  // toward the better one can meet 4.5.
  const bool darken = contrastRatio(Qt::black, under) >= contrastRatio(Qt::white, under);
  const float hue = ink.hslHueF();
  const float saturation = ink.hslSaturationF();
  float lightness = ink.lightnessF();
  constexpr float kStep = 1.0f / 255.0f;
  while (contrastRatio(ink, under) < kRatio && lightness > 0.0f && lightness < 1.0f) {
    lightness = std::clamp(lightness + (darken ? -kStep : kStep), 0.0f, 1.0f);
    ink = QColor::fromHslF(hue, saturation, lightness);
  }
  return ink.toRgb();
}

}  // namespace nolu
