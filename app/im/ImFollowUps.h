#pragma once

#include "core/json/Json.h"

#include <QCoroTask>
#include <QString>
#include <memory>

namespace nolu {

class ImService;
struct Messaging;

// What the link asks of the features built over it: the work after an
// accepted auth, the session sync from the server and a session's agent
// toolbar. Handed to the service when it is made (required: the service ends
// the process naming it when none is given); each call is given the service,
// so the features it reaches are those the service holds by then.
class ImFollowUps {
 public:
  virtual ~ImFollowUps() = default;
  // The cursor from the ack, then the ordered post-auth steps; awaited by
  // the auth_ack handler inside the inbound chain.
  virtual QCoro::Task<> afterAuth(ImService& im, Json ack) = 0;
  // A forced session sync (or the one in flight). authoritative: a complete
  // listing also prunes rows the server no longer lists.
  virtual QCoro::Task<> syncSessionsFromServer(ImService& im, bool authoritative) = 0;
  // Asks for a session's agent toolbar.
  virtual void requestAgentToolbar(ImService& im, const QString& sessionId) = 0;
};

// The messaging features' follow-ups: the post-auth steps, the session sync
// (said skipped when the assembly attached none) and the toolbar asked
// without a target agent for the sessions that can have one. The service
// must be the assembly's (assembleImService).
class MessagingFollowUps : public ImFollowUps {
 public:
  QCoro::Task<> afterAuth(ImService& im, Json ack) final;
  QCoro::Task<> syncSessionsFromServer(ImService& im, bool authoritative) final;
  void requestAgentToolbar(ImService& im, const QString& sessionId) final;

 protected:
  // The same, over the assembled features.
  virtual QCoro::Task<> afterAuth(Messaging& m, Json ack);
  virtual void requestAgentToolbar(Messaging& m, const QString& sessionId);
};

std::shared_ptr<ImFollowUps> messagingFollowUps();

}  // namespace nolu
