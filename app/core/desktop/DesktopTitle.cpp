/*
 * Composes the title from the name part first, then puts the unread count in front.
 */
#include "core/desktop/DesktopTitle.h"

namespace nolu {

QString composeDesktopTitle(const std::optional<QString>& label, const QString& profileName, qint64 unread) {
  static const QString kProduct = QStringLiteral("Nolu");
  static const QString kSeparator = QStringLiteral(" \u00B7 ");
  // A label of only spaces counts as none, so the profile name decides.
  const QString trimmed = label.value_or(QString()).trimmed();
  QString title;
  if (!trimmed.isEmpty())
    title = kProduct + kSeparator + trimmed;
  else if (profileName.isEmpty() || profileName == u"default")
    title = kProduct;
  else
    title = kProduct + kSeparator + profileName;
  // 99 gives "(99) ", 100 gives "(99+) "; zero or less adds nothing.
  if (unread > 0)
    title = QStringLiteral("(%1) ").arg(unread > 99 ? QStringLiteral("99+") : QString::number(unread)) + title;
  return title;
}

}  // namespace nolu
