#pragma once

#include "chat/ChatServices.h"
#include "core/Liveness.h"
#include "core/TextDocument.h"
#include "core/json/Json.h"
#include "im/records/MessageModel.h"
#include "sessions/records/SessionModel.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace nolu {

class ChatActionsCtrl;
class ChatAttachmentCtrl;
class ChatComposerCtrl;
class ChatGroupCtrl;
class ChatLifecycleCtrl;
class ChatMentionCtrl;
class ChatNamesCtrl;
class ChatThreadsCtrl;

// One open chat as its parts read it: what it is, what its window and its
// members hold, and the other parts (each made on first use, so any part
// may be made first). The chat controller is the one implementation; the
// parts take it by reference and none of them includes the controller.
class ChatPage {
 public:
  virtual ~ChatPage() = default;

  // ---- the chat ----
  virtual QString sessionId() const = 0;
  // The title the route carried.
  virtual QString routeTitle() const = 0;
  virtual QString sessionType() const = 0;
  virtual bool isGroup() const = 0;
  virtual QString ownId() const = 0;
  virtual ChatSelfProfile self() const = 0;
  virtual std::optional<SessionModel> sessionRecord() const = 0;
  virtual bool isVisitorSession() const = 0;
  virtual bool isClosed() const = 0;
  // Taken before a wait; false after it when the chat closed meanwhile.
  virtual LivenessGuard guard() const = 0;

  // ---- its window ----
  // The window's rows when it shows this chat's session, else none.
  virtual const std::vector<MessageModel>& windowMessages() const = 0;
  // Whether the window has older rows to page in.
  virtual bool hasMoreOlder() const = 0;

  // ---- its members and peer ----
  // The group member of that id and type (1 human, 2 agent), or null.
  virtual const Json* findMember(const QString& id, qint64 type) const = 0;
  virtual const Json* findHumanMember(const QString& userId) const = 0;
  virtual QString memberAvatar(const Json& member) const = 0;
  // An agent's member nickname or directory name; empty when unknown.
  virtual QString agentNameOf(const QString& agentId) const = 0;
  virtual QSet<QString> sessionAgentIds() const = 0;
  virtual bool allMembersMuted() const = 0;
  virtual int groupMemberCount() const = 0;
  // The peer of a private chat: as shown, and as the session list names it.
  virtual QString peerId() const = 0;
  virtual QString peerName() const = 0;
  virtual QString peerAvatarUrl() const = 0;
  // The human peer of a private chat (may learn it from the session list).
  virtual QString peerUserId() = 0;
  virtual QString sessionPeerName() const = 0;

  // ---- its texts ----
  // A message text with its mention ids written out as names.
  virtual QString expandMentionsForDisplay(const QString& text) const = 0;
  virtual QString visibleToNamesText(const QStringList& visibleTo, const QString& senderId) const = 0;
  // The outgoing extra with the audit marker when the user audits the
  // session's agent.
  virtual std::optional<Json> withAuditExtra(const QString& sessionId, const std::optional<Json>& extra) = 0;
  // Shows a text file in the chat's text document viewer.
  virtual void openTextDocument(QByteArray bytes, TextDocumentDescriptor descriptor) = 0;

  // ---- its parts ----
  virtual ChatComposerCtrl& composer() = 0;
  virtual ChatMentionCtrl& mention() = 0;
  virtual ChatNamesCtrl& names() = 0;
  virtual ChatGroupCtrl& group() = 0;
  virtual ChatActionsCtrl& actions() = 0;
  virtual ChatThreadsCtrl& threads() = 0;
  virtual ChatLifecycleCtrl& lifecycle() = 0;
  virtual ChatAttachmentCtrl& attachments() = 0;
};

}  // namespace nolu
