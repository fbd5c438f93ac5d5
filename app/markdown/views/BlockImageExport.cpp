/*
 * Turns a markdown block into a PNG file: picks the pixel ratio to draw it at, encodes the drawn
 * image and writes the bytes under a new name. Each kind of block has its own set of texts, which
 * carries the file name's prefix and the messages for the outcome. A failure comes back as empty
 * bytes or as a result without a path, not as an exception.
 */
#include "markdown/views/BlockImageExport.h"

#include "core/i18n/Translations.h"
#include "core/platform/SaveLocations.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>

namespace nolu {

namespace {
constexpr qreal kExportMinRatio = 3;
constexpr qreal kExportMaxSide = 8192;
}  // namespace

// A block 1000 wide on a plain screen gets 3. One 4096 wide gets 8192 / 4096 = 2, and one 10000
// wide would get 0.82 and is raised to 1. An empty size skips the division.
qreal exportPixelRatio(const QSizeF& size, qreal devicePixelRatio) {
  qreal ratio = std::max(devicePixelRatio, kExportMinRatio);
  const qreal longest = std::max(size.width(), size.height());
  if (longest > 0) ratio = std::min(ratio, kExportMaxSide / longest);
  return std::max<qreal>(ratio, 1);
}

BlockExportTexts mathFormulaExportTexts() {
  // Built on each call: the texts follow the current language.
  return BlockExportTexts{
      QStringLiteral("math_formula_"),       i18n("markdown_math_preview_failed"),
      i18n("markdown_math_download_failed"), i18n("markdown_math_saved"),
      i18n("markdown_math_save_failed"),     QStringLiteral("Failed to save math formula image: "),
  };
}

BlockExportTexts mermaidDiagramExportTexts() {
  return BlockExportTexts{
      QStringLiteral("mermaid_diagram_"),       i18n("markdown_mermaid_preview_failed"),
      i18n("markdown_mermaid_download_failed"), i18n("markdown_mermaid_saved"),
      i18n("markdown_mermaid_save_failed"),     QStringLiteral("Failed to save diagram image: "),
  };
}

BlockExportTexts markdownTableExportTexts() {
  return BlockExportTexts{
      QStringLiteral("markdown_table_"),      i18n("markdown_table_preview_failed"),
      i18n("markdown_table_download_failed"), i18n("markdown_table_saved"),
      i18n("markdown_table_save_failed"),     QStringLiteral("Failed to save markdown table image: "),
  };
}

QByteArray encodeExportPng(const QImage& image) {
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return bytes;
}

ExportSaveResult saveExportPng(const QByteArray& bytes, const BlockExportTexts& texts, qint64 nowMs,
                               const QString& folder) {
  if (bytes.isEmpty()) return {std::nullopt, QStringLiteral("Exported image bytes are empty")};
  const QString target = folder.isEmpty() ? userSaveFolder() : folder;
  const QString name = texts.fileNamePrefix + QString::number(nowMs) + QStringLiteral(".png");
  // This creates the file as well as choosing its name, so the name is taken before the bytes are
  // written.
  const std::optional<QString> path = createUniqueFile(target, name);
  if (!path) return {std::nullopt, QStringLiteral("No writable output directory found")};
  QFile file(*path);
  // The file was just created for us, empty; fill it in place.
  if (!file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
    // Read before close(), which may clear the device's error text. The half-written file is
    // removed so that no broken picture stays in the folder.
    const QString error = file.errorString();
    file.close();
    QFile::remove(*path);
    return {std::nullopt, error};
  }
  file.close();
  return {*path, {}};
}

}  // namespace nolu
