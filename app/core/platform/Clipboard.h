#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace nolu {

// The system clipboard: text, images and files (local paths).
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void setText(const QString& text) = 0;
  virtual QString text() const = 0;
  virtual void setImage(const QImage& image) = 0;
  virtual QImage image() const = 0;  // null when the clipboard holds none
  virtual void setFiles(const QStringList& paths) = 0;
  virtual QStringList files() const = 0;  // local paths only
};

}  // namespace nolu
