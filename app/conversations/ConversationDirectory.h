#pragma once

#include "sessions/records/AgentModel.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

namespace nolu {

// What the conversation list reads of the friend and agent directories:
// names and avatars of people and agents. The list works without one (the
// session's own names, the placeholder avatars); the composition hands one
// in when those directories exist.
class ConversationDirectory : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // A friend's or a cached profile's display name; empty when unknown.
  virtual QString displayNameOf(const QString& userId) const = 0;
  virtual QString avatarUrlOf(const QString& userId) const = 0;
  // Looks the user's profile up; the display name it gives, empty when the
  // lookup failed or has none. displayNameOf/avatarUrlOf know it afterwards.
  virtual QCoro::Task<QString> fetchUserProfile(QString userId) = 0;
  // Loads the friend list when it is empty (the list's first start).
  virtual void loadFriendsIfEmpty() {}
  virtual bool isFriend(const QString& userId) const {
    Q_UNUSED(userId);
    return false;
  }
  // The pin of a friend's conversations, kept with the friend on the
  // server; true when it was accepted.
  virtual QCoro::Task<bool> setFriendPinned(QString userId, bool pinned) {
    Q_UNUSED(userId);
    Q_UNUSED(pinned);
    co_return false;
  }
  virtual QList<AgentModel> agents() const = 0;
  // Reloads the agent list (a load in flight is shared).
  virtual void loadAgents() = 0;
  // Whether an agent service stands behind agents(); without one nothing
  // about the user's agents is known.
  virtual bool knowsAgents() const { return false; }
  // Whether the user has an agent to use: one of their own, or a shared one
  // with an id.
  virtual bool hasUsableAgents() const { return !agents().isEmpty(); }

 Q_SIGNALS:
  // Friends, profiles or agents changed.
  void directoryChanged();
  void agentsChanged();
};

}  // namespace nolu
