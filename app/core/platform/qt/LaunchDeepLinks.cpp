/*
 * Picks links out of the start-up arguments by their form alone; the first one becomes the initial
 * link.
 */
#include "core/platform/qt/LaunchDeepLinks.h"

namespace nolu {

QStringList linkArguments(const QStringList& arguments) {
  QStringList out;
  for (const QString& argument : arguments) {
    if (!argument.startsWith(u'-') && argument.contains(QLatin1String("://"))) out << argument;
  }
  return out;
}

QCoro::Task<PlatformResult<QString>> LaunchDeepLinks::initialLink() {
  const QStringList links = linkArguments(arguments_);
  // An empty string, not an error, stands for a start without a link.
  co_return links.isEmpty() ? QString() : links.constFirst();
}

}  // namespace nolu
