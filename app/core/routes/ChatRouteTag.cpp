/*
 * Derives the tag under which a route's chat controller is registered. chatControllerTag() finds
 * the session id in the arguments or the query and hands it to chatTagFor(); the two describe()
 * helpers serve its log line.
 */
#include "core/routes/ChatRouteTag.h"

#include "core/DiagnosticLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace nolu {
namespace {

QString describe(const QVariant& args) {
  if (!args.isValid() || args.isNull()) return QStringLiteral("null");
  if (args.typeId() == QMetaType::QVariantMap) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(args.toMap())).toJson(QJsonDocument::Compact));
  }
  return args.toString();
}

QString describe(const QMap<QString, QString>& query) {
  QStringList parts;
  for (auto it = query.cbegin(); it != query.cend(); ++it) parts << it.key() + QLatin1Char('=') + it.value();
  return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

QString chatTagFor(const QString& sessionId) { return QStringLiteral("chat:") + sessionId.trimmed(); }

std::optional<QString> chatControllerTag(const RouteArguments& route) {
  QVariant raw;
  if (route.arguments.typeId() == QMetaType::QVariantMap)
    raw = route.arguments.toMap().value(QStringLiteral("session_id"));
  // The query is read only when the arguments give no value at all. A blank "session_id" in the
  // arguments still counts as given, so the result is then absent even if the query holds an id.
  if (!raw.isValid() || raw.isNull()) {
    auto it = route.query.find(QStringLiteral("session_id"));
    if (it != route.query.end()) raw = *it;
  }
  // toString() lets a numeric id work too: 42 gives "chat:42".
  const QString sessionId = (raw.isValid() && !raw.isNull()) ? raw.toString().trimmed() : QString();
  if (!sessionId.isEmpty()) return chatTagFor(sessionId);
  if (route.name.startsWith(QLatin1String("/chat"))) {
    diagnosticLog(QStringLiteral("ChatBinding: sessionId is EMPTY, route=") + route.name + QStringLiteral(" args=") +
                  describe(route.arguments) + QStringLiteral(" params=") + describe(route.query));
  }
  return std::nullopt;
}

}  // namespace nolu
