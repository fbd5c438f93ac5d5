/*
 * Keeps the width the user asked for apart from the width shown. columnWidth() is computed by
 * fit() from listWidth_ and bodyWidth_ on each read, so narrowing the window does not lose the
 * user's choice. Dragging changes memory only, until keep() writes the preference.
 */
#include "core/home/HomeLayout.h"

#include "core/platform/PreferenceStore.h"

#include <algorithm>
#include <cmath>

namespace nolu {

HomeLayout::HomeLayout(PreferenceStore* store, QObject* parent)
    : QObject(parent), prefs_(store, QStringLiteral("skip home layout persistence: ")) {
  if (PreferenceStore* s = prefs_.get()) {
    bool ok = false;
    const double stored = s->getString(QString::fromLatin1(kKey)).value_or(QString()).toDouble(&ok);
    // Anything unreadable or beyond reason is the default.
    if (ok && std::isfinite(stored) && stored >= kMinListWidth && stored <= 4000) listWidth_ = stored;
  }
}

bool HomeLayout::isWide(double windowWidth) { return std::isfinite(windowWidth) && windowWidth >= kWideMinWidth; }

double HomeLayout::fit(double wanted, double bodyWidth) {
  if (!std::isfinite(bodyWidth)) return kDefaultListWidth;
  // A body 1000 wide allows a column up to 520; at 700 the inner max gives 300 rather than 220, so
  // clamp's bounds never cross and the column's minimum wins.
  const double widest = std::max(kMinListWidth, bodyWidth - kMinDetailWidth);
  const double asked = std::isfinite(wanted) ? wanted : kDefaultListWidth;
  return std::round(std::clamp(asked, kMinListWidth, widest));
}

void HomeLayout::setBodyWidth(double width) {
  if (width == bodyWidth_) return;
  const double before = columnWidth();
  bodyWidth_ = width;
  if (columnWidth() != before) Q_EMIT columnWidthChanged();
}

void HomeLayout::set(double width) {
  if (width == listWidth_) return;
  const double before = columnWidth();
  listWidth_ = width;
  Q_EMIT listWidthChanged();
  if (columnWidth() != before) Q_EMIT columnWidthChanged();
}

void HomeLayout::dragTo(double width) { set(fit(width, bodyWidth_)); }

void HomeLayout::keep() {
  if (PreferenceStore* s = prefs_.get()) s->setString(QString::fromLatin1(kKey), QString::number(listWidth_));
}

// Steps count from the fitted width: with 600 asked for but 520 shown, one step narrower gives
// 496.
void HomeLayout::step(int steps) {
  set(fit(columnWidth() + steps * kStep, bodyWidth_));
  keep();
}

}  // namespace nolu
