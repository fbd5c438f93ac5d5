#pragma once

#include "core/json/Json.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <vector>

namespace nolu {

class ChatCtrl;

// The group state of a chat from the server's session detail: type, member
// list with roles and speaking rights, visitor info, and the exit from a
// group the user has lost.
class ChatGroupCtrl {
 public:
  explicit ChatGroupCtrl(ChatCtrl& chat) : c_(chat) {}

  QCoro::Task<> refreshSessionDetail(bool force = false);
  int myRole() const;
  QCoro::Task<> leaveLostGroup();
  int leaveCount() const { return leaveCount_; }

 private:
  ChatCtrl& c_;
  int leaveCount_ = 0;
};

// Splits at runs of white space and joins the non-empty parts with one blank.
QString normaliseSpaces(const QString& text);

// The member maps of a detail's member list, with the duplicate-title rule
// applied to nicknames: a nickname several members share that repeats one of
// the group's titles is dropped.
std::vector<Json> buildGroupMemberMaps(const Json& members, const QSet<QString>& titleNames);

}  // namespace nolu
