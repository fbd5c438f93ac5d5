#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace nolu {

// The chat the user has open, as its owner (the message window) keeps it,
// for the features that ask which session is open or how far it shows, and
// that ask it to close. The window is the only writer; nothing reads the
// window's messages through it.
class OpenChat : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Empty while no chat is open.
  QString sessionId() const { return sessionId_; }
  // The trimmed id names the open chat.
  bool isOpen(const QString& sessionId) const;
  // The largest server message id the open chat shows; empty when none.
  QString latestServerMsgId() const { return latestServerMsgId_ ? latestServerMsgId_() : QString(); }
  // The open chat closes when it shows this session.
  void requestClose(const QString& sessionId) { Q_EMIT closeRequested(sessionId.trimmed()); }
  // The session's local history is gone from the store: whatever the owner
  // shows or keeps of it goes too.
  void forgetHistory(const QString& sessionId) { Q_EMIT historyForgotten(sessionId.trimmed()); }

  // ---- the owner's side ----
  void setSessionId(const QString& sessionId);
  void setLatestServerMsgIdReader(std::function<QString()> reader) { latestServerMsgId_ = std::move(reader); }

 Q_SIGNALS:
  void sessionChanged();
  void closeRequested(const QString& sessionId);
  void historyForgotten(const QString& sessionId);

 private:
  QString sessionId_;
  std::function<QString()> latestServerMsgId_;
};

}  // namespace nolu
