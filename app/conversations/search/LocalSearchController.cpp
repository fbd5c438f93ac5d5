/*
 * Runs a search over the local store and turns its hits into rows for a list view. Text comes from
 * the route or the field, search() splits it into keywords and awaits the store, and
 * localSearchRows() builds the rows from the hits, the known sessions and the people lookup. Each
 * search takes a new number from generation_, and an answer is used only while its number is still
 * the latest. Tapping a row then opens its chat, or the peer's profile when the avatar is tapped
 * and the picture belongs to that peer.
 */
#include "conversations/search/LocalSearchController.h"

#include "conversations/ConversationListModel.h"
#include "conversations/MessagePreview.h"
#include "core/i18n/Translations.h"
#include "core/text/MentionTokens.h"
#include "core/views/AvatarRules.h"
#include "im/records/ArrivalBookkeeping.h"
#include "markdown/preview/MarkdownPlainPreview.h"

#include <QRegularExpression>

namespace nolu {
namespace {

QString localSearchRowKind(LocalSearchRow::Kind kind) {
  switch (kind) {
    case LocalSearchRow::Kind::SessionHeader:
      return QStringLiteral("sessionHeader");
    case LocalSearchRow::Kind::Session:
      return QStringLiteral("session");
    case LocalSearchRow::Kind::MessageHeader:
      return QStringLiteral("messageHeader");
    case LocalSearchRow::Kind::Message:
      return QStringLiteral("message");
  }
  return {};
}

// Returns the trimmed form of the first candidate with visible text, so callers list names from
// most to least preferred. Empty when all are blank.
QString firstNotBlank(std::initializer_list<QString> texts) {
  for (const QString& t : texts) {
    if (!t.trimmed().isEmpty()) return t.trimmed();
  }
  return {};
}

// ECMAScript's \s: white space and line terminators, spelt out.
const QRegularExpression& localSearchSpaceRuns() {
  // Spelt out because a plain \s in QRegularExpression matches only ASCII white space unless
  // Unicode properties are switched on. An ideographic space (U+3000) between two words must split
  // them too. The pattern is built once and shared.
  static const QRegularExpression re(
      QStringLiteral("[\\t\\n\\v\\f\\r "
                     "\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]+"));
  return re;
}

// Leaves the peer fields empty for an unknown session, a group, or a peer without an id.
// openAvatarAt() relies on this: an empty peerId makes the avatar act like the row itself.
void fillPeer(LocalSearchRow& row, const std::optional<SessionModel>& session) {
  if (!session || session->type == QLatin1String("group") || session->peer_type == 2) return;
  const QString peer = session->peer_id.trimmed();
  if (peer.isEmpty()) return;
  row.peerId = peer;
  row.peerType = session->peer_type;
  row.peerNickname = session->peer_nickname.trimmed();
  row.peerUsername = session->peer_username.trimmed();
}

}  // namespace

void LocalSearchModel::setRows(QList<LocalSearchRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int LocalSearchModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant LocalSearchModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const LocalSearchRow& r = rows_.at(index.row());
  switch (role) {
    case KindRole:
      return localSearchRowKind(r.kind);
    case TitleRole:
      return r.title;
    case SubtitleRole:
      return r.subtitle;
    case SessionIdRole:
      return r.sessionId;
    case IsGroupRole:
      return r.type == QLatin1String("group");
    case AvatarColorRole:
      // A row whose session was not found has no avatarKey, so the session id decides its colour.
      return paletteColorFor(r.avatarKey.isEmpty() ? r.sessionId : r.avatarKey);
    case SenderRole:
      return r.sender;
    case SenderAvatarUrlRole:
      return r.senderAvatarUrl;
    case SenderColorRole:
      return paletteColorFor(r.senderId.isEmpty() ? r.sessionId : r.senderId);
    default:
      return {};
  }
}

QHash<int, QByteArray> LocalSearchModel::roleNames() const {
  return {{KindRole, "kind"},
          {TitleRole, "title"},
          {SubtitleRole, "subtitle"},
          {SessionIdRole, "sessionId"},
          {IsGroupRole, "isGroup"},
          {AvatarColorRole, "avatarColor"},
          {SenderRole, "sender"},
          {SenderAvatarUrlRole, "senderAvatarUrl"},
          {SenderColorRole, "senderColor"}};
}

QString searchTextFromRouteArguments(const QVariant& arguments) {
  if (arguments.typeId() != QMetaType::QVariantMap) return {};
  const QVariant keywords = arguments.toMap().value(QStringLiteral("keywords"));
  // Both list types are accepted, since a QStringList in a variant keeps its own type id. For
  // example, "  foo ", "" and "bar" become "foo bar".
  if (keywords.typeId() != QMetaType::QVariantList && keywords.typeId() != QMetaType::QStringList) return {};
  QStringList parts;
  for (const QVariant& k : keywords.toList()) {
    const QString text = k.toString().trimmed();
    if (!text.isEmpty()) parts.append(text);
  }
  return parts.join(QLatin1Char(' '));
}

QString localSearchPreview(const Translations& texts, const QString& text,
                           const std::function<QString(const QString& id)>& nameOf) {
  // A text that is only a card link gets its own line and skips both mention expansion and
  // markdown removal.
  if (isCardLinkOnly(text)) return messageCardPreviewLine(texts, text);
  // Mentions are expanded before the markdown is stripped, and only when the text has an "@" at
  // all. A blank or missing name is handed on as none rather than as an empty name.
  const QString expanded = text.contains(QLatin1Char('@'))
                               ? expandMentionTokens(
                                     text,
                                     [&nameOf](const QString& id) -> std::optional<QString> {
                                       const QString name = nameOf ? nameOf(id).trimmed() : QString();
                                       return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
                                     },
                                     [](const QString&) { return QStringList(); })
                               : text;
  return cachedMarkdownPlainPreview(texts, expanded, false).trimmed();
}

QString localSearchSnippet(const QString& text, const QStringList& keywords, int lead) {
  qsizetype first = -1;
  for (const QString& k : keywords) {
    const QString keyword = k.trimmed();
    if (keyword.isEmpty()) continue;
    const qsizetype at = text.indexOf(keyword, 0, Qt::CaseInsensitive);
    // Keeps the earliest match of any keyword in the text, whatever the order of the keywords.
    if (at >= 0 && (first < 0 || at < first)) first = at;
  }
  // Also covers no match at all, where first is still -1: the text is shown from its beginning.
  if (first <= lead) return text;
  // Back to the start of a word a little before the match, never inside a
  // surrogate pair.
  qsizetype start = first - lead / 2;
  while (start > 0 && !text.at(start - 1).isSpace() && first - start < lead) --start;
  if (start > 0 && text.at(start).isLowSurrogate()) --start;
  return QStringLiteral("\u2026") + text.mid(start).trimmed();
}

QList<LocalSearchRow> localSearchRows(const LocalSearchResults& results, const LocalSearchDeps& deps,
                                      const QStringList& keywords) {
  QList<LocalSearchRow> rows;
  auto lookup = [&deps](const QString& id) { return deps.findSession(id); };
  const auto nameOf = [&deps](const QString& id) { return deps.people.displayNameOf(id); };
  const auto preview = [&](const QString& text) {
    return localSearchSnippet(localSearchPreview(deps.texts, text, nameOf), keywords);
  };
  if (!results.sessions.isEmpty()) {
    LocalSearchRow header;
    header.kind = LocalSearchRow::Kind::SessionHeader;
    header.title = i18n("local_search_sessions_header") + QStringLiteral(" (%1)").arg(results.sessions.size());
    rows.append(header);
    for (const SessionHit& hit : results.sessions) {
      LocalSearchRow row;
      row.kind = LocalSearchRow::Kind::Session;
      row.sessionId = hit.session_id;
      row.title = firstNotBlank({hit.title, hit.peer_nickname, hit.peer_username});
      if (row.title.isEmpty()) row.title = hit.session_id;
      row.subtitle = preview(hit.last_message);
      row.type = hit.type;
      const std::optional<SessionModel> session = lookup(hit.session_id);
      fillPeer(row, session);
      // Without a known session the key stays empty and the model colours the row by session id.
      if (session) row.avatarKey = conversationAvatarKey(*session);
      rows.append(row);
    }
  }
  if (!results.messages.isEmpty()) {
    LocalSearchRow header;
    header.kind = LocalSearchRow::Kind::MessageHeader;
    header.title = i18n("local_search_messages_header") + QStringLiteral(" (%1)").arg(results.messages.size());
    rows.append(header);
    const QString me = deps.people.currentUserId().trimmed();
    for (const MessageHit& hit : results.messages) {
      const std::optional<SessionModel> session = lookup(hit.session_id);
      LocalSearchRow row;
      row.kind = LocalSearchRow::Kind::Message;
      row.sessionId = hit.session_id;
      // A message hit takes its conversation title from the known session; without one, the
      // session id is the title and the type defaults to "private".
      row.title = session ? firstNotBlank({session->title, session->peer_nickname}) : QString();
      if (row.title.isEmpty()) row.title = hit.session_id;
      row.subtitle = preview(hit.content);
      row.type = session ? session->type : QStringLiteral("private");
      fillPeer(row, session);
      if (session) row.avatarKey = conversationAvatarKey(*session);
      row.msgId = hit.msg_id;
      row.createdAt = hit.created_at;
      row.senderId = hit.sender_id.trimmed();
      // The store writes an own message's sender as the user's id, or as
      // "me" while it has no server id.
      row.own = row.senderId == QLatin1String("me") || (!me.isEmpty() && row.senderId == me);
      if (row.own) {
        row.sender = firstNotBlank({deps.people.ownName(), i18n("local_search_sender_you")});
        row.senderAvatarUrl = deps.people.ownAvatarUrl();
      } else {
        // The peer of a private chat is the one who wrote in it when the
        // directories do not know them.
        const bool peerWrote =
            session && session->type != QLatin1String("group") && session->peer_id.trimmed() == row.senderId;
        // Names are tried from best to weakest: the directory's, then for a private peer the
        // session's nickname and the row title. The bare id comes last, so an unknown sender in a
        // group still has a label.
        row.sender =
            firstNotBlank({deps.people.displayNameOf(row.senderId), peerWrote ? session->peer_nickname : QString(),
                           peerWrote ? row.title : QString(), row.senderId});
        row.senderAvatarUrl = deps.people.avatarUrlOf(row.senderId);
      }
      rows.append(row);
    }
  }
  return rows;
}

LocalSearchController::LocalSearchController(LocalSearchDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {}

void LocalSearchController::onInit(const QVariant& arguments) {
  const QString text = searchTextFromRouteArguments(arguments);
  // Without keywords the page stays in its initial state, with no result and no search started.
  if (text.isEmpty()) return;
  // Must come before search(), which reads the text from text_.
  setText(text);
  search();
}

void LocalSearchController::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  emit textChanged();
}

QCoro::Task<> LocalSearchController::search() {
  auto alive = alive_.guard();
  // Taken before the blank check, so clearing the field also outdates a search still waiting for
  // the store; its late answer cannot refill the emptied page.
  const int generation = ++generation_;
  const QString text = text_.trimmed();
  if (text.isEmpty()) {
    result_.reset();
    keywords_.clear();
    loading_ = false;
    model_.setRows({});
    emit stateChanged();
    co_return;
  }
  const QStringList keywords = text.split(localSearchSpaceRuns(), Qt::SkipEmptyParts);
  // Rows and result of the previous search stay in place until the new answer arrives.
  loading_ = true;
  emit stateChanged();
  LocalSearchResults results = co_await searchLocalStore(deps_.db, keywords);
  // A later search owns the page now.
  if (!alive || generation != generation_) co_return;
  keywords_ = normalizeSearchKeywords(keywords);
  // The rows are built before results is moved into result_. One signal follows after all fields
  // are set, so a reader of loading, hasResult and keywords sees them change together.
  model_.setRows(localSearchRows(results, deps_, keywords_));
  result_ = std::move(results);
  loading_ = false;
  emit stateChanged();
}

void LocalSearchController::openChatOf(const LocalSearchRow& row) {
  // A chat cannot be opened without a session id, so a blank one is ignored.
  if (row.sessionId.trimmed().isEmpty()) return;
  ChatSessionArguments args;
  args.session_id = row.sessionId.trimmed();
  args.title = row.title;
  args.type = row.type.trimmed().isEmpty() ? QStringLiteral("private") : row.type.trimmed();
  // A message opens the chat at itself.
  if (row.kind == LocalSearchRow::Kind::Message) args.focus_msg_id = row.msgId.trimmed();
  deps_.openChat(args);
}

void LocalSearchController::openAt(int index) {
  const QList<LocalSearchRow>& rows = model_.rows();
  if (index < 0 || index >= rows.size()) return;
  const LocalSearchRow& row = rows.at(index);
  // Headers share the index space with the hits, so a tap on one arrives here and does nothing.
  if (row.kind == LocalSearchRow::Kind::Session || row.kind == LocalSearchRow::Kind::Message) openChatOf(row);
}

void LocalSearchController::openAvatarAt(int index) {
  const QList<LocalSearchRow>& rows = model_.rows();
  if (index < 0 || index >= rows.size()) return;
  const LocalSearchRow& row = rows.at(index);
  // The picture is the peer's only on their own messages (or on a session).
  const bool peersPicture =
      row.kind != LocalSearchRow::Kind::Message || row.sender.isEmpty() || row.senderId == row.peerId;
  if (row.peerId.isEmpty() || !peersPicture) return openAt(index);
  const QString peerType = QString::number(row.peerType);
  const QVariantMap parameters{{QStringLiteral("session_id"), row.sessionId},
                               {QStringLiteral("peer_id"), row.peerId},
                               {QStringLiteral("peer_type"), peerType}};
  // The arguments repeat the route parameters and add what is already known about the peer. The
  // picture address is passed empty, as a row holds none for the peer.
  QVariantMap arguments = parameters;
  arguments.insert(QStringLiteral("nickname"), row.peerNickname);
  arguments.insert(QStringLiteral("username"), row.peerUsername);
  arguments.insert(QStringLiteral("avatar_url"), QString());
  arguments.insert(QStringLiteral("title"), row.title);
  deps_.openProfile(parameters, arguments);
}

}  // namespace nolu
