#pragma once

#include "chat/ChatServices.h"
#include "core/Liveness.h"
#include "core/json/Json.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace nolu {

class SessionEvents;
class SessionList;
class SessionService;

// What the group state of one chat uses: the session list and events, the
// session service (none: no detail is fetched), the controller's current
// fields and its liveness, and the toast and navigation for leaving a lost
// group.
struct ChatGroupDeps {
  SessionList& sessions;
  SessionEvents& events;
  SessionService* sessionService = nullptr;
  std::function<QString()> sessionId{};
  // The title the route carried.
  std::function<QString()> routeTitle{};
  std::function<bool()> isGroup{};
  std::function<QString()> ownId{};
  std::function<const Json*(const QString& userId)> findHumanMember{};
  // Taken before a wait; false after it when the chat closed meanwhile.
  std::function<LivenessGuard()> guard{};
  // Whether the chat already left the group it lost.
  std::function<bool()> lostGroupHandled{};
  std::function<void(const QString& text, bool error)> showToast{};
  ChatNavigationDeps navigation{};
};

// A group's fields from its session detail; no members when the detail
// carries no member list.
struct ChatGroupDetail {
  int memberCount = 0;
  bool allMembersMuted = false;
  bool allowMemberInvite = false;
  int memberInviteThreshold = 0;
  std::optional<std::vector<Json>> members;
};

// The group state of a chat from the server's session detail: type, member
// list with roles and speaking rights, visitor info, and the exit from a
// group the user has lost. What it learns it tells the controller by
// signals, in the order it learns it.
class ChatGroupCtrl : public QObject {
  Q_OBJECT

 public:
  explicit ChatGroupCtrl(ChatGroupDeps deps) : d_(std::move(deps)) {}

  QCoro::Task<> refreshSessionDetail(bool force = false);
  int myRole() const;
  QCoro::Task<> leaveLostGroup();
  int leaveCount() const { return leaveCount_; }

 Q_SIGNALS:
  // The visitor part of a detail; none when the detail could not be read.
  void visitorDetailRead(const std::optional<nolu::Json>& detail);
  // The server says the chat is a private one.
  void turnedPrivate();
  void groupDetailRead(const nolu::ChatGroupDetail& detail);
  // The user lost the group: the chat drops its group state and leaves.
  void lostGroup();

 private:
  ChatGroupDeps d_;
  int leaveCount_ = 0;
};

// Splits at runs of white space and joins the non-empty parts with one blank.
QString normaliseSpaces(const QString& text);

// The member maps of a detail's member list, with the duplicate-title rule
// applied to nicknames: a nickname several members share that repeats one of
// the group's titles is dropped.
std::vector<Json> buildGroupMemberMaps(const Json& members, const QSet<QString>& titleNames);

}  // namespace nolu
