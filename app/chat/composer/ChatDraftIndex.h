#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

namespace nolu {

class PreferenceStore;

// Draft keys of the preference store: "chat_draft_" + user id + "_" +
// session id, and that key + "_reply" (the reply target's message id).
QString chatDraftKey(const QString& userId, const QString& sessionId);
QString chatReplyDraftKey(const QString& userId, const QString& sessionId);
QString chatAttachDraftKey(const QString& userId, const QString& sessionId);

// Drafts kept for the life of the process, so a chat opened again in the
// same run is restored without reading the store.
struct ChatDraftMemory {
  QHash<QString, QString> text;   // draft key -> text
  QHash<QString, QString> reply;  // reply draft key -> message id

  static ChatDraftMemory& app();
  // Tests start a "new process" with it.
  void clear() {
    text.clear();
    reply.clear();
  }
};

// The sessions whose text draft is not blank, for the signed-in user. The
// composer marks sessions as it saves; the conversation list loads it once
// per user and rebuilds on `revision`.
class ChatDraftIndex : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("process-wide")
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

 public:
  explicit ChatDraftIndex(QObject* parent = nullptr);
  static ChatDraftIndex& app();

  int revision() const { return revision_; }
  const QSet<QString>& sessionIds() const { return sessionIds_; }
  Q_INVOKABLE bool hasDraft(const QString& sessionId) const { return sessionIds_.contains(sessionId.trimmed()); }
  // The session's draft text; empty when it has none.
  QString draftText(const QString& sessionId) const { return texts_.value(sessionId.trimmed()); }
  QString userId() const { return userId_; }

  void markSession(bool hasDraft, const QString& sessionId);
  // The composer's draft of a session as it saves it. A draft that comes or
  // goes bumps the revision at once; one that only changes its text bumps
  // it once typing rests (kTextSettleMs), so the list is not rebuilt per key.
  void setDraft(const QString& sessionId, const QString& text);
  static constexpr int kTextSettleMs = 300;
  // Reads every text draft of the user from the store. A key whose value is
  // not text is skipped (one odd value must not hide every other draft).
  void loadForUser(PreferenceStore* store, const QString& userId);
  // Loads when the user differs from the loaded one.
  void ensureLoadedForUser(PreferenceStore* store, const QString& userId);
  // Empties the index (tests, sign-out).
  void reset();

 Q_SIGNALS:
  void revisionChanged();

 private:
  void bump();
  QSet<QString> sessionIds_;
  QHash<QString, QString> texts_;  // session id -> draft text
  QTimer textSettle_;
  QString userId_;
  int revision_ = 0;
};

}  // namespace nolu
