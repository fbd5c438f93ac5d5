#include "core/text/ProseMeasure.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QString>
#include <algorithm>
#include <cmath>

namespace nolu {

double proseMeasure(int pixelSize) {
  // Bodies are laid out on workers too.
  static QMutex lock;
  static QHash<int, double> measured;
  const int size = std::clamp(pixelSize, 6, 96);
  const QMutexLocker held(&lock);
  if (const auto it = measured.constFind(size); it != measured.cend()) return *it;
  QFont font = QGuiApplication::font();
  font.setPixelSize(size);
  // Letters, spaces and punctuation in the proportions of ordinary prose.
  static const QString sample =
      QStringLiteral("The quick brown fox jumps over the lazy dog, and five wizards quietly judge the boxing match.");
  const double perCharacter = QFontMetricsF(font).horizontalAdvance(sample) / double(sample.size());
  return measured[size] = std::ceil(kProseCharacters * perCharacter);
}

}  // namespace nolu
