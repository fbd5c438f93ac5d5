#include "agent_chat/cards/ChatCard.h"

#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"

#include <QRegularExpression>
#include <QUrl>
#include <array>

namespace nolu {
namespace {

constexpr int kCardPrefixLength = 12;  // "nolu://card/"

const std::array<const char*, 14> kCardKindNames = {
    "user_profile",         "conversation",       "exec_approval", "exec_status",    "tool_execution",
    "tool_execution_group", "egg_install_status", "agent_status",  "agent_question", "agent_pairing",
    "agent_open_session",   "call_owner",         "thinking",      "progress"};

int cardHexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

QString ChatMessageCard::text(const char* key) const { return trimmedText(jsonField(data, key)); }

std::optional<ChatMessageCardType> cardTypeOfName(const QString& name) {
  for (std::size_t i = 0; i < kCardKindNames.size(); ++i) {
    if (name == QLatin1String(kCardKindNames[i])) return ChatMessageCardType(int(i));
  }
  return std::nullopt;
}

QString decodeCardComponent(const QString& component) {
  QString text = component;
  text.replace(QLatin1Char('+'), QLatin1Char(' '));
  if (text.isEmpty() || !text.contains(QLatin1Char('%'))) return text;
  QString out;
  QByteArray pending;
  auto flush = [&] {
    if (pending.isEmpty()) return;
    out += QString::fromUtf8(pending);  // malformed sequences become U+FFFD
    pending.clear();
  };
  for (qsizetype i = 0; i < text.size();) {
    if (text[i] == QLatin1Char('%') && i + 2 < text.size()) {
      const int hi = cardHexValue(text[i + 1]);
      const int lo = cardHexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        pending.append(char(hi * 16 + lo));
        i += 3;
        continue;
      }
    }
    flush();
    out += text[i];
    ++i;
  }
  flush();
  return out;
}

QMap<QString, QString> parseCardQuery(const QString& query) {
  QMap<QString, QString> out;
  if (query.isEmpty()) return out;
  QString q = query;
  q.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  for (const QString& piece : q.split(QLatin1Char('&'))) {
    if (piece.isEmpty()) continue;
    const qsizetype eq = piece.indexOf(QLatin1Char('='));
    const QString rawKey = eq < 0 ? piece : piece.left(eq);
    if (rawKey.isEmpty()) continue;
    const QString key = decodeCardComponent(rawKey).trimmed();
    if (key.isEmpty() || out.contains(key)) continue;
    out.insert(key, eq < 0 ? QString() : decodeCardComponent(piece.mid(eq + 1)));
  }
  return out;
}

std::optional<CardLinkParts> splitCardLink(const QString& text) {
  if (text.size() <= kCardPrefixLength) return std::nullopt;
  if (!text.toLower().startsWith(QLatin1String("nolu://card/"))) return std::nullopt;
  QString rest = text.mid(kCardPrefixLength);
  const qsizetype hash = rest.indexOf(QLatin1Char('#'));
  if (hash >= 0) rest = rest.left(hash);
  if (rest.isEmpty()) return std::nullopt;
  const qsizetype q = rest.indexOf(QLatin1Char('?'));
  const QString kindPart = (q < 0 ? rest : rest.left(q)).trimmed();
  if (kindPart.isEmpty()) return std::nullopt;
  const QString kind = decodeCardComponent(kindPart).trimmed();
  if (kind.isEmpty()) return std::nullopt;
  return CardLinkParts{kind, parseCardQuery(q < 0 ? QString() : rest.mid(q + 1))};
}

std::optional<ChatMessageCard> parseCardLinkMessage(const QString& link) {
  const auto parts = splitCardLink(link.trimmed());
  if (!parts) return std::nullopt;
  const auto type = cardTypeOfName(parts->kind);
  if (!type) return std::nullopt;
  ChatMessageCard card;
  card.type = *type;
  if (parts->query.contains(QStringLiteral("d"))) {
    const auto value = tryParseJson(parts->query.value(QStringLiteral("d")).toStdString());
    if (!value || !value->is_object()) return std::nullopt;
    card.data = *value;
  } else {
    for (auto it = parts->query.cbegin(); it != parts->query.cend(); ++it)
      card.data[it.key().toStdString()] = it.value().toStdString();
    if (*type == ChatMessageCardType::execApproval) {
      const QString decisions = card.text("allowed_decisions");
      if (!decisions.isEmpty()) {
        Json list = Json::array();
        for (const QString& d : decisions.split(QLatin1Char(','))) {
          if (!d.trimmed().isEmpty()) list.push_back(d.trimmed().toStdString());
        }
        card.data["allowed_decisions"] = list;
      }
    }
  }
  return card;
}

std::optional<ChatMessageCard> parseChatMessageCard(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  if (trimmed.startsWith(QLatin1String("nolu://card/"))) return parseCardLinkMessage(trimmed);
  static const QRegularExpression linkLine(QStringLiteral("^\\s*\\[(.*)\\]\\((nolu://card/[^)\\s]+)\\)\\s*$"),
                                           QRegularExpression::DotMatchesEverythingOption);
  const auto match = linkLine.match(trimmed);
  if (!match.hasMatch()) return std::nullopt;
  const QString link = match.captured(2).trimmed();
  if (link.isEmpty()) return std::nullopt;
  return parseCardLinkMessage(link);
}

std::optional<AgentQuestionReply> parseAgentQuestionReplyLink(const MessageModel& message) {
  const QUrl url(message.content.trimmed());
  if (!url.isValid() || url.scheme() != QLatin1String("nolu") || url.host() != QLatin1String("card"))
    return std::nullopt;
  const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (segments.size() != 1 || segments[0] != QLatin1String("agent_question_reply")) return std::nullopt;
  const QMap<QString, QString> query = parseCardQuery(url.query(QUrl::FullyEncoded));
  const auto d = tryParseJson(query.value(QStringLiteral("d")).toStdString());
  if (!d || !d->is_object()) return std::nullopt;
  AgentQuestionReply reply;
  reply.requestId = trimmedText(jsonField(*d, "request_id"));
  if (reply.requestId.isEmpty()) return std::nullopt;
  const QString action = trimmedText(jsonField(*d, "action"));
  if (action == QLatin1String("accept") || action == QLatin1String("cancel")) {
    reply.action = action;
    return reply;
  }
  const Json& response = jsonField(*d, "response");
  const QString type = trimmedText(jsonField(response, "type"));
  if (type == QLatin1String("single")) {
    reply.value = jsonTextOrEmpty(jsonField(response, "value"));
    if (!reply.value.trimmed().isEmpty()) return reply;
  } else if (type == QLatin1String("map")) {
    const Json& entries = jsonField(response, "entries");
    if (entries.is_array()) {
      for (const Json& e : entries)
        reply.entries.append({trimmedText(jsonField(e, "key")), jsonTextOrEmpty(jsonField(e, "value"))});
    }
    if (!reply.entries.isEmpty()) return reply;
  }
  return std::nullopt;
}

}  // namespace nolu
