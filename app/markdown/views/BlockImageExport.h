#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <optional>

namespace nolu {

// The pixel ratio a block is exported at: at least 3 (or the screen's ratio
// when higher), lowered so that the longer side stays within 8192 pixels,
// never below 1.
qreal exportPixelRatio(const QSizeF& size, qreal devicePixelRatio);

// The texts and file name of one kind of exported block.
struct BlockExportTexts {
  QString fileNamePrefix;  // + epoch milliseconds + ".png"
  QString failureTitle;    // the image could not be made
  QString downloadFailed;  // the export could not start
  QString saved;           // %1 is the path
  QString saveFailed;
  QString logLine;  // + the error
};
BlockExportTexts mathFormulaExportTexts();
BlockExportTexts markdownTableExportTexts();
BlockExportTexts mermaidDiagramExportTexts();

// PNG bytes of an image; empty when there is nothing to encode.
QByteArray encodeExportPng(const QImage& image);

// Writes the bytes as a new file in `folder` (the user's save folder when
// empty) under prefix + ms + ".png", numbered "(2)" and on when that name is
// taken: an export never replaces a file.
struct ExportSaveResult {
  std::optional<QString> path;
  QString error;
};
ExportSaveResult saveExportPng(const QByteArray& bytes, const BlockExportTexts& texts, qint64 nowMs,
                               const QString& folder = {});

}  // namespace nolu
