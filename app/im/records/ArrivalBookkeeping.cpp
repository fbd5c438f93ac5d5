#include "im/records/ArrivalBookkeeping.h"

#include "core/json/JsonReaders.h"

#include <QRegularExpression>

namespace nolu {

QString normalizeSessionType(const QString& text, const QString& fallback) {
  const QString t = text.trimmed().toLower();
  if (t == QLatin1String("group") || t == QLatin1String("private")) return t;
  return fallback;
}

QString sessionTypeFromPacket(const Json& value, const QString& fallback) {
  // The server's usual spellings, read from their bytes without a text.
  if (value.is_string()) {
    const std::string& bytes = value.get_ref<const std::string&>();
    if (bytes == "group") return QStringLiteral("group");
    if (bytes == "private") return QStringLiteral("private");
  }
  const qint64 n = readJsonInt(value);
  if (n == 2) return QStringLiteral("group");
  if (n == 1) return QStringLiteral("private");
  const QString text = value.is_null() ? QString() : jsonTextForm(value).trimmed().toLower();
  if (text == QLatin1String("group") || text == QLatin1String("2")) return QStringLiteral("group");
  if (text == QLatin1String("private") || text == QLatin1String("1")) return QStringLiteral("private");
  return normalizeSessionType(fallback, QStringLiteral("private"));
}

QString changedTextOrEmpty(const QString& reference, const QString& candidate) {
  const QString c = candidate.trimmed();
  return !c.isEmpty() && c != reference.trimmed() ? c : QString();
}

bool isCardLinkOnly(const QString& text) {
  // ECMAScript \s spelled out; the dot also matches line breaks.
  static const QRegularExpression pattern(
      QStringLiteral("^[\\t\\n\\v\\f\\r \\x{00a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}"
                     "\\x{3000}\\x{feff}]*\\[.*\\]\\(nolu://card/[^)\\t\\n\\v\\f\\r \\x{00a0}\\x{1680}\\x{2000}-"
                     "\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}]+\\)[\\t\\n\\v\\f\\r "
                     "\\x{00a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}"
                     "\\x{feff}]*$"),
      QRegularExpression::DotMatchesEverythingOption);
  // A bare card link alone, as agents also send one (the chat shows it as
  // its card): the scheme and path with no white space in the address.
  static const QRegularExpression bare(
      QStringLiteral("^[\\t\\n\\v\\f\\r \\x{00a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}"
                     "\\x{3000}\\x{feff}]*nolu://card/[^\\t\\n\\v\\f\\r \\x{00a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}"
                     "\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}]+[\\t\\n\\v\\f\\r \\x{00a0}\\x{1680}\\x{2000}-"
                     "\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}]*$"));
  // Both forms hold the scheme and path: a text without them (a long reply
  // is checked whole) is settled by one search.
  if (!text.contains(QLatin1String("nolu://card/"))) return false;
  if (bare.match(text).hasMatch()) return true;
  // The pattern needs this literal; most texts are settled without it.
  if (!text.contains(QLatin1String("](nolu://card/"))) return false;
  const QString t = text.trimmed();
  return !t.isEmpty() && pattern.match(t).hasMatch();
}

QString previewTextOf(const QString& content, qint64 msgType) {
  if (msgType == 4 || isCardLinkOnly(content)) return QString();
  return content;
}

QString senderKindText(qint64 senderType) {
  return senderType == 2 ? QStringLiteral("agent") : QStringLiteral("human");
}

bool isDelegateOrigin(const Json& extra) {
  const Json& flag = jsonField(extra, "delegate_origin");
  return flag.is_boolean() && flag.get<bool>();
}

bool isElevatedToolsErrorText(const QString& text, qint64 senderType) {
  if (senderType != 2 || text.isEmpty()) return false;
  const auto holds = [](const auto& t) {
    return t.contains(QLatin1String("elevated is not available right now")) &&
           (t.contains(QLatin1String("tools.elevated")) || t.contains(QLatin1String("fix-it keys")));
  };
  // Every finished reply is checked, long ones too: an ASCII text (nearly
  // all) is lowered byte by byte, which is what the full lowering does to it.
  if (QtPrivate::isAscii(QStringView(text))) {
    QByteArray lower(text.size(), Qt::Uninitialized);
    const char16_t* from = reinterpret_cast<const char16_t*>(text.constData());
    char* into = lower.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char16_t c = from[i];
      into[i] = char(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
    return holds(QByteArrayView(lower));
  }
  return holds(text.toLower());
}

bool isElevatedToolsErrorReply(const Json& message) {
  const qint64 senderType = readJsonInt(jsonField(message, "sender_type"));
  if (senderType != 2) return false;  // only an agent's reply
  const Json& content = jsonField(message, "content");
  const QString text = content.is_null() ? QString() : jsonTextForm(content);
  return !text.isEmpty() && isElevatedToolsErrorText(text, senderType);
}

bool isApprovalRequestFor(const QString& content, qint64 senderType, bool fromSelf, bool sessionOpen) {
  return senderType == 2 && !fromSelf && !sessionOpen && content.contains(QLatin1String("nolu://card/exec_approval"));
}

size_t qHash(const SenderSeenTimes::Key& key, size_t seed) noexcept {
  return qHashMulti(seed, key.session, key.kind, key.sender);
}

void SenderSeenTimes::record(const QString& sessionId, const QString& senderId, const QString& kind, qint64 timeMs,
                             qint64 nowMs) {
  const QString sid = sessionId.trimmed();
  const QString sender = senderId.trimmed();
  const QString k = kind.trimmed().toLower();
  if (sid.isEmpty() || sender.isEmpty() || k.isEmpty()) return;
  const qint64 t = timeMs < 1 ? nowMs : timeMs;
  qint64& stored = seen_[Key{sid, k, sender}];
  if (t > stored) stored = t;
}

qint64 SenderSeenTimes::lastSeen(const QString& sessionId, const QString& senderId, const QString& kind) const {
  return seen_.value(Key{sessionId.trimmed(), kind.trimmed().toLower(), senderId.trimmed()}, 0);
}

}  // namespace nolu
