#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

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
  using QObject::QObject;
  static ChatDraftIndex& app();

  int revision() const { return revision_; }
  const QSet<QString>& sessionIds() const { return sessionIds_; }
  Q_INVOKABLE bool hasDraft(const QString& sessionId) const { return sessionIds_.contains(sessionId.trimmed()); }
  QString userId() const { return userId_; }

  void markSession(bool hasDraft, const QString& sessionId);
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
  QString userId_;
  int revision_ = 0;
};

}  // namespace nolu
