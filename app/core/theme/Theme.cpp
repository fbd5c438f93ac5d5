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

}  // namespace nolu
