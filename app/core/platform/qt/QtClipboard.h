#pragma once

#include "core/platform/Clipboard.h"

namespace nolu {

// The system clipboard through QClipboard; files travel as file URLs.
class QtClipboard : public Clipboard {
 public:
  void setText(const QString& text) override;
  QString text() const override;
  void setImage(const QImage& image) override;
  QImage image() const override;
  void setFiles(const QStringList& paths) override;
  QStringList files() const override;
};

}  // namespace nolu
