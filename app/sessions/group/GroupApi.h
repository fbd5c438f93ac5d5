#pragma once

#include "core/json/Json.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace nolu {

class HttpClient;

// The outcome of a group change: 0 success, else the server's business code
// or one of the client's own: 10003 a required id is blank (nothing sent),
// 50001 an unusable reply (a reply without a code among them), 4003/4004 an
// HTTP 403/404 without a business code.
struct GroupActionResult {
  qint64 code = 0;
  bool ok() const { return code == 0; }
};

// Adding members: the reply's data on success; otherwise the code and the
// text the caller may show.
struct AddMembersResult {
  std::optional<Json> data;
  qint64 code = 0;
  QString message;
};

// The group changes of an owner, an admin or a member. Made for one call
// over the session service's client (its base URL, token and locale); keeps
// nothing between calls. No call throws: each failure is a result and one
// log line.
class GroupApi {
 public:
  static constexpr qint64 kBlankId = 10003;
  static constexpr qint64 kUnusableReply = 50001;

  explicit GroupApi(HttpClient* client) : client_(client) {}

  QCoro::Task<GroupActionResult> setInviteSetting(bool allowMemberInvite, QString sessionId);
  QCoro::Task<GroupActionResult> setAllMuted(bool allMembersMuted, QString sessionId);
  // Sends only the flags that are given.
  QCoro::Task<GroupActionResult> setMemberSpeaking(std::optional<bool> canSpeakWhenAllMuted,
                                                   std::optional<bool> isSpeakMuted, QString memberId,
                                                   qint64 memberType, QString sessionId);
  QCoro::Task<GroupActionResult> leaveGroup(QString sessionId);
  QCoro::Task<GroupActionResult> setAgentReceiveMode(qint64 mode, QString memberId, qint64 memberType,
                                                     QString sessionId);
  // The reply's data map, or none (only the number 0 as code succeeds).
  QCoro::Task<std::optional<Json>> transferOwner(QString memberId, QString sessionId);
  QCoro::Task<std::optional<Json>> removeMembers(QStringList memberIds, QList<qint64> memberTypes, QString sessionId);
  // member_type is always 1: only people hold roles.
  QCoro::Task<std::optional<Json>> setMemberRole(QString memberId, qint64 role, QString sessionId);
  QCoro::Task<AddMembersResult> addMembers(QStringList memberIds, QList<qint64> memberTypes, QString sessionId);

 private:
  HttpClient* client_;
};

// The reading of a code-result reply shared with the nickname call of the
// session actions: a 200 reply with a map body whose code is present and 0
// and whose data is a map succeeds. `message` gets the failure's text.
// `logFailures` off: the non-200 path writes no line.
QCoro::Task<GroupActionResult> postGroupAction(HttpClient* client, QString path, Json body, QString logPrefix,
                                               QString* message = nullptr, std::optional<Json>* data = nullptr,
                                               bool logFailures = true);

}  // namespace nolu
