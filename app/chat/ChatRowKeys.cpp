/*
 * Derives string keys for message rows and senders, tells the user's own messages, and recognises
 * texts that carry commands or links instead of conversation. The functions keep no state between
 * calls and need no order. Open-session links are read at two depths: the hidden-text check looks
 * at the link's shape, while the parser also needs a folder, so a link without "cwd" is hidden yet
 * gives no submission.
 */
#include "chat/ChatRowKeys.h"

#include "agent_chat/cards/ChatCard.h"
#include "core/text/PercentCodec.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace nolu {
namespace {

constexpr int kRowKeyContentChars = 24;

bool rowKeysIsOpenSessionLink(const QString& trimmed) {
  if (!trimmed.startsWith(QLatin1String("nolu://open/"))) return false;
  const QUrl url(trimmed);
  if (!url.isValid() || url.scheme() != QLatin1String("nolu") || url.host() != QLatin1String("open")) return false;
  const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return segments.size() == 1 && segments[0] == QLatin1String("session");
}

}  // namespace

// The client id comes first, so a message that gains a msg_id later keeps its key. The prefixes
// keep equal ids of different kinds apart.
QString messageRowKey(const MessageModel& m) {
  const QString client = m.client_msg_id.value_or(QString()).trimmed();
  if (!client.isEmpty()) return QStringLiteral("c:") + client;
  const QString id = m.msg_id.trimmed();
  if (!id.isEmpty()) return QStringLiteral("m:") + id;
  const QString content = m.content.size() > kRowKeyContentChars ? m.content.left(kRowKeyContentChars) : m.content;
  // All four values go into one arg() call, so a "%1" inside the content is not replaced in turn.
  // Type 1, sender "u7", time 1000 and "hi" give "f:1:u7:1000:hi".
  return QStringLiteral("f:%1:%2:%3:%4")
      .arg(QString::number(m.sender_type), m.sender_id, QString::number(m.created_at), content);
}

bool isOwnMessage(const MessageModel& m, const QString& ownUserId) {
  if (m.sender_type == 2) return false;
  const QString sender = m.sender_id.trimmed();
  if (sender == QLatin1String("me")) return true;
  const QString own = ownUserId.trimmed();
  // Without the empty check, a blank sender would count as own while no user id is known.
  return !own.isEmpty() && sender == own;
}

QString senderKey(bool isOwn, const QString& senderId, qint64 senderType) {
  if (isOwn) return QStringLiteral("self");
  const QString id = senderId.trimmed();
  if (id.isEmpty()) return QString();
  // The type keeps a human and an agent with the same id apart: type 2 and " 42 " give "2:42".
  return QString::number(senderType) + QLatin1Char(':') + id;
}

bool isHiddenChatText(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  static const QRegularExpression resolution(QStringLiteral("^\\[\\[exec-approval-resolution\\|(.+)\\]\\]$"),
                                             QRegularExpression::DotMatchesEverythingOption);
  // An argument is required: "/approve x" matches, a bare "/approve" does not.
  static const QRegularExpression command(QStringLiteral("^/(approve|nolu[ \\t\\n\\r\\f\\v]+approval)"
                                                         "[ \\t\\n\\r\\f\\v]+[^ \\t\\n\\r\\f\\v]"),
                                          QRegularExpression::CaseInsensitiveOption);
  // Each pattern only where its fixed start is: a reply of thousands of
  // characters is checked by every rebuild of the chat's rows.
  if (t.startsWith(QLatin1String("[[exec-approval-resolution|")) && resolution.match(t).hasMatch()) return true;
  if (t.startsWith(QLatin1Char('/')) && command.match(t).hasMatch()) return true;
  if (rowKeysIsOpenSessionLink(t)) return true;
  // Hidden only when the link splits as a card link but parses to no card; one that does not even
  // split stays visible.
  return t.startsWith(QLatin1String("nolu://card/")) && !parseCardLinkMessage(t) && splitCardLink(t).has_value();
}

std::optional<OpenSessionSubmission> parseOpenSessionSubmission(const MessageModel& message) {
  // Only a "nolu:" link can be one (the scheme is read case-blind); not
  // every text of the window parsed as a URL.
  if (!QStringView(message.content).trimmed().startsWith(u"nolu:", Qt::CaseInsensitive)) return std::nullopt;
  const QString t = message.content.trimmed();
  const QUrl url(t);
  if (!url.isValid() || url.scheme() != QLatin1String("nolu") || url.host() != QLatin1String("open"))
    return std::nullopt;
  const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (segments.size() != 1 || segments[0] != QLatin1String("session")) return std::nullopt;
  // Form-encoded: a "+" is a blank.
  const QUrlQuery query(url);
  // Reads the raw value so that "+" and "%" are still as sent: "%2Fsrv%2Fmy+app" becomes "/srv/my
  // app". Where strict decoding fails, the lenient one is used.
  const auto value = [&](const QString& key) {
    const QString raw = query.queryItemValue(key, QUrl::FullyEncoded);
    return decodeFormComponent(raw).value_or(decodePercentLenient(raw)).trimmed();
  };
  const QString cwd = value(QStringLiteral("cwd"));
  if (cwd.isEmpty()) return std::nullopt;
  return OpenSessionSubmission{cwd, value(QStringLiteral("card_instance_id"))};
}

}  // namespace nolu
