#include "core/platform/FileDialogs.h"

namespace nolu {

QStringList FileDialogs::imageNameFilters() {
  return {QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)")};
}

QCoro::Task<std::optional<QString>> FileDialogs::pickImage(ImageSource source) {
  if (source == ImageSource::Camera) co_return std::nullopt;
  FileDialogOptions options;
  options.nameFilters = imageNameFilters();
  const QStringList picked = co_await openFiles(std::move(options));
  if (picked.isEmpty()) co_return std::nullopt;
  co_return picked.constFirst();
}

}  // namespace nolu
