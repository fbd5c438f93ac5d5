#include "shell/entry/FontPreload.h"

#include "core/DiagnosticLog.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRawFont>
#include <QResource>
#include <QStringList>
#include <future>
#include <optional>

namespace nolu {
namespace {

// What the file and font work found: the font's families, or why it was skipped.
struct FontLoad {
  QStringList families;
  QString skipped;
  QStringList shaping;  // families for the scripts that need OpenType shaping
};

// The program's own texts hold two scripts that Qt shapes only with a font
// that has their OpenType tables: Arabic and Devanagari (the Arabic and Hindi
// tables, and every language menu). For each that the application font's
// own face cannot shape, a family that can is named ahead of the UI family:
// a text in it finds that face before Qt tries the UI family, which lacks
// those tables (and said so on every such text: "OpenType support missing").
QStringList shapingFamilies(const QStringList& appFamilies, const QString& uiFamily) {
  QStringList out;
  for (const QFontDatabase::WritingSystem system : {QFontDatabase::Arabic, QFontDatabase::Devanagari}) {
    // The faces the application's families take for the script on their own
    // (a generic family finds one of its own for some scripts).
    bool shaped = false;
    for (const QString& family : appFamilies) {
      if (family == uiFamily) continue;
      QFont alone(family);
      alone.setPixelSize(13);
      alone.setStyleStrategy(QFont::NoFontMerging);
      const QString face = QRawFont::fromFont(alone, system).familyName();
      if (!face.isEmpty() && QFontDatabase::writingSystems(face).contains(system)) shaped = true;
    }
    if (shaped) continue;
    QString pick;
    for (const QString& family : QFontDatabase::families(system)) {
      if (family == uiFamily || QFontDatabase::isPrivateFamily(family)) continue;
      if (pick.isEmpty() || (!pick.contains(QLatin1String("Sans")) && family.contains(QLatin1String("Sans"))))
        pick = family;
    }
    if (!pick.isEmpty() && !out.contains(pick)) out.append(pick);
  }
  return out;
}

QByteArray fontBytes(const QString& path, QString* error) {
  // An uncompressed resource is read in place: the font database keeps the
  // bytes, and the resource lives as long as the program.
  const QResource resource(path);
  if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.size() > 0) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()));
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = path + QStringLiteral(": ") + file.errorString();
    return {};
  }
  return file.readAll();
}

// The families a font asks for, in order (a font made from one family name
// may list none).
QStringList familiesOf(const QFont& font) {
  QStringList families = font.families();
  if (families.isEmpty()) families.append(font.family());
  return families;
}

// The application font lists the system family first and the UI family after
// it. The system family is often a generic name with no face of its own
// ("Sans Serif"): its engine fails, Qt sorts the installed fonts for its
// fallbacks, takes the UI family (first in that list) and sorts again for the
// UI family's own fallbacks. The font database keeps both lists for every
// thread (font engines are per thread), so one text laid out here leaves them
// ready for the first view; the first question after a font was added also
// rebuilds the database's family table, which the QML loader thread paid
// otherwise.
void warmFallbackLists(QStringList families, const QString& uiFamily) {
  if (families.isEmpty()) return;
  if (!families.contains(uiFamily)) families.append(uiFamily);
  QFont font(families);
  font.setPixelSize(13);
  (void)QFontMetricsF(font).height();
  // The Material style asks for its own family as it loads, on the QML loader
  // thread while the root view compiles; where that family is not installed
  // its fallbacks are sorted the same way.
  QFont material(QStringList{QStringLiteral("Roboto")});
  material.setPixelSize(13);
  (void)QFontMetricsF(material).height();
}

// The font database's functions are thread-safe, so this may run on any thread.
FontLoad loadFont(const QString& path, const QStringList& warmFamilies = {}) {
  FontLoad out;
  if (!QFile::exists(path)) {
    out.skipped = QStringLiteral("font asset not found: ") + path;
    return out;
  }
  QString error;
  const QByteArray bytes = fontBytes(path, &error);
  if (!error.isEmpty()) {
    out.skipped = error;
    return out;
  }
  const int id = QFontDatabase::addApplicationFontFromData(bytes);
  if (id < 0) {
    out.skipped = QStringLiteral("not a usable font: ") + path;
    return out;
  }
  out.families = QFontDatabase::applicationFontFamilies(id);
  if (out.families.isEmpty()) {
    out.skipped = QStringLiteral("font without a family: ") + path;
    return out;
  }
  out.shaping = shapingFamilies(warmFamilies, out.families.constFirst());
  warmFallbackLists(warmFamilies, out.families.constFirst());
  return out;
}

// Logging and the family substitution happen on the thread that finishes.
bool finish(const FontLoad& load) {
  if (!load.skipped.isEmpty()) {
    diagnosticLog(QStringLiteral("Chinese font preload skipped (non-fatal): ") + load.skipped);
    return false;
  }
  // Views ask for "NoluUiZh"; the file may carry its own family name.
  const QString family = QString::fromLatin1(kChineseFontFamily);
  if (!load.families.contains(family)) QFont::insertSubstitution(family, load.families.constFirst());
  if (!load.shaping.isEmpty()) {
    QFont font = QGuiApplication::font();
    QStringList families = familiesOf(font);
    const qsizetype ui = families.indexOf(family);
    for (const QString& shaping : load.shaping)
      if (!families.contains(shaping)) families.insert(ui < 0 ? families.size() : families.indexOf(family), shaping);
    font.setFamilies(families);
    QGuiApplication::setFont(font);
  }
  return true;
}

std::optional<std::future<FontLoad>>& pendingLoad() {
  static std::optional<std::future<FontLoad>> pending;
  return pending;
}

}  // namespace

bool preloadChineseFont(const QString& path) { return finish(loadFont(path)); }

void startChineseFontPreload(const QString& path) {
  if (pendingLoad()) return;
  // The families the application font will start with, read here because the
  // application font belongs to this thread.
  const QStringList families = qApp ? familiesOf(QGuiApplication::font()) : QStringList();
  pendingLoad() = std::async(std::launch::async, loadFont, path, families);
}

bool finishChineseFontPreload() {
  if (!pendingLoad()) return preloadChineseFont();
  const FontLoad load = pendingLoad()->get();
  pendingLoad().reset();
  return finish(load);
}

void useChineseFontForCjkText() {
  const QString family = QString::fromLatin1(kChineseFontFamily);
  QFont font = QGuiApplication::font();
  QStringList families = familiesOf(font);
  if (families.contains(family)) return;
  families.append(family);
  font.setFamilies(families);
  QGuiApplication::setFont(font);
}

void dropChineseFontFromCjkText() {
  QFont font = QGuiApplication::font();
  QStringList families = font.families();
  if (!families.removeAll(QString::fromLatin1(kChineseFontFamily))) return;
  font.setFamilies(families);
  QGuiApplication::setFont(font);
}

void abandonChineseFontPreload() {
  if (!pendingLoad()) return;
  pendingLoad()->wait();
  pendingLoad().reset();
}

}  // namespace nolu
