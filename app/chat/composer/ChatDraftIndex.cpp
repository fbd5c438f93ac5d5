/*
 * Builds the preference keys of chat drafts and tracks in memory which sessions hold a draft and
 * its text. Single changes arrive through setDraft and markSession, while loadForUser merges in
 * what the store holds for a user. Changes to the set of sessions raise the revision at once
 * through bump; a change of text alone waits on a timer that ends in the same bump.
 */
#include "chat/composer/ChatDraftIndex.h"

#include "core/DiagnosticLog.h"
#include "core/platform/PreferenceStore.h"

namespace nolu {

QString chatDraftKey(const QString& userId, const QString& sessionId) {
  return QStringLiteral("chat_draft_") + userId + QLatin1Char('_') + sessionId;
}
QString chatReplyDraftKey(const QString& userId, const QString& sessionId) {
  return chatDraftKey(userId, sessionId) + QStringLiteral("_reply");
}
QString chatAttachDraftKey(const QString& userId, const QString& sessionId) {
  return chatDraftKey(userId, sessionId) + QStringLiteral("_attach");
}

ChatDraftMemory& ChatDraftMemory::app() {
  static ChatDraftMemory memory;
  return memory;
}

ChatDraftIndex& ChatDraftIndex::app() {
  static ChatDraftIndex* index = new ChatDraftIndex();  // lives as long as the process
  return *index;
}

ChatDraftIndex::ChatDraftIndex(QObject* parent) : QObject(parent) {
  textSettle_.setSingleShot(true);
  textSettle_.setInterval(kTextSettleMs);
  connect(&textSettle_, &QTimer::timeout, this, &ChatDraftIndex::bump);
}

void ChatDraftIndex::bump() {
  // This bump also announces a text change still waiting, so the timer must not fire a second one.
  textSettle_.stop();
  ++revision_;
  Q_EMIT revisionChanged();
}

void ChatDraftIndex::setDraft(const QString& sessionId, const QString& text) {
  const QString id = sessionId.trimmed();
  if (id.isEmpty()) return;
  const bool has = !text.trimmed().isEmpty();
  const bool setChanged = has != sessionIds_.contains(id);
  const bool textChanged = texts_.value(id) != (has ? text : QString());
  if (has) {
    sessionIds_.insert(id);
    texts_.insert(id, text);
  } else {
    sessionIds_.remove(id);
    texts_.remove(id);
  }
  if (setChanged) {
    bump();
  } else if (textChanged) {
    // Starting a running timer restarts it: edits at 0, 200 and 400 ms give one bump at about 700
    // ms.
    textSettle_.start();
  }
}

void ChatDraftIndex::markSession(bool hasDraft, const QString& sessionId) {
  const QString id = sessionId.trimmed();
  if (id.isEmpty()) return;
  const bool changed = hasDraft ? !sessionIds_.contains(id) : sessionIds_.contains(id);
  if (!changed) return;
  if (hasDraft)
    sessionIds_.insert(id);
  else
    sessionIds_.remove(id);
  // Marking a session true stores no text, so draftText can stay empty for a marked session.
  if (!hasDraft) texts_.remove(id);
  bump();
}

void ChatDraftIndex::loadForUser(PreferenceStore* store, const QString& userId) {
  // Leaves userId_ as it was, so the next ensureLoadedForUser tries again.
  if (!store || !store->isAvailable()) return;
  const QString prefix = QStringLiteral("chat_draft_") + userId + QLatin1Char('_');
  QSet<QString> found;
  QHash<QString, QString> texts;
  int skipped = 0;
  for (const QString& key : store->keys()) {
    if (!key.startsWith(prefix) || key.endsWith(QLatin1String("_attach")) || key.endsWith(QLatin1String("_reply")))
      continue;
    const std::optional<PreferenceValue> value = store->value(key);
    QString text;
    if (value) {
      if (!std::holds_alternative<QString>(*value)) {
        ++skipped;
        continue;
      }
      text = std::get<QString>(*value);
    }
    if (!text.trimmed().isEmpty()) {
      // For user "u1", the key "chat_draft_u1_s9" gives the session id "s9".
      found.insert(key.mid(prefix.size()));
      texts.insert(key.mid(prefix.size()), text);
    }
  }
  if (skipped > 0)
    diagnosticLog(QStringLiteral("[ChatDraftIndex] skipped %1 draft value(s) that are not text").arg(skipped));
  // Entries set before the first load, or for the same user, are kept; where both have a session,
  // the stored text wins.
  if (!userId_.isEmpty() && userId_ != userId) {
    sessionIds_.clear();
    texts_.clear();
  }
  sessionIds_.unite(found);
  texts_.insert(texts);
  userId_ = userId;
  bump();
}

void ChatDraftIndex::ensureLoadedForUser(PreferenceStore* store, const QString& userId) {
  const QString id = userId.trimmed();
  if (!id.isEmpty() && id != userId_) loadForUser(store, id);
}

void ChatDraftIndex::reset() {
  sessionIds_.clear();
  texts_.clear();
  // With no user recorded, ensureLoadedForUser reads the store again even for the same user.
  userId_.clear();
  bump();
}

}  // namespace nolu
