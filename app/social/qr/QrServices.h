#pragma once

#include "core/http/ApiClientDefaults.h"
#include "social/qr/QrCodeRecords.h"

#include <QCoroTask>
#include <optional>

namespace nolu {

// The signed-in user's friend code and the users behind scanned codes.
// Its client is made at construction (10 s / 10 s); the composition attaches
// it to the sign-in.
class FriendQrService : public ApiServiceBase {
  Q_OBJECT
 public:
  explicit FriendQrService(Clock& clock, QObject* parent = nullptr) : ApiServiceBase(clock, parent) {}

  // GET /friends/qr; none on any failure (code 0 must be the number 0).
  QCoro::Task<std::optional<FriendQrCode>> fetchMyQrCode();
  // GET /friends/qr/resolve/<code>; never throws.
  QCoro::Task<FriendQrResolveResult> resolveCodeDetailed(QString code);
};

// Group invite codes: a group's code, the group behind a scanned code, and
// joining by it.
class GroupQrService : public ApiServiceBase {
  Q_OBJECT
 public:
  explicit GroupQrService(Clock& clock, QObject* parent = nullptr) : ApiServiceBase(clock, parent) {}

  // GET /sessions/group/qr?session_id=; none on any failure.
  QCoro::Task<std::optional<GroupQrCode>> fetchGroupQrCode(QString sessionId);
  QCoro::Task<GroupQrResolveResult> resolveCodeDetailed(QString code);
  // POST /sessions/group/join_by_qr {code}.
  QCoro::Task<GroupQrJoinResult> joinByCodeDetailed(QString code);
};

}  // namespace nolu
