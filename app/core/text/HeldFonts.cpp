#include "core/text/HeldFonts.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QSet>
#include <QThread>

namespace nolu {
namespace {

QSet<QFont>& heldFonts() {
  // Never destroyed: the fonts would outlive the application object otherwise.
  static auto* held = new QSet<QFont>();
  return *held;
}

bool onGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

void holdFontEngines(const QFont& font) {
  if (!onGuiThread()) return;
  // Lines drawn under or through the text do not change its engines.
  QFont copy = font;
  copy.setUnderline(false);
  copy.setStrikeOut(false);
  QSet<QFont>& held = heldFonts();
  if (held.size() >= kHeldFontLimit || held.contains(copy)) return;
  // The copy shares the engine data of every font of the same request once
  // it is loaded; asking for a metric loads it now (the font's own layout
  // loads the same engine right after).
  (void)QFontMetricsF(copy).ascent();
  held.insert(copy);
}

int heldFontCount() { return onGuiThread() ? int(heldFonts().size()) : 0; }

}  // namespace nolu
