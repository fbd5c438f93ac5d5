#pragma once

#include "chat/ChatServices.h"

#include <QCoroTimer>
#include <QHash>
#include <QTimer>
#include <memory>

namespace nolu::test {

// A friend directory with a profile cache the test fills; a profile fetch
// copies the prepared profile into the cache (or fails, leaving it empty).
class FakeFriendDirectory : public ChatFriendDirectory {
 public:
  QList<ChatFriend> list;
  QHash<QString, ChatFriend> profiles;      // the cache of non-friends
  QHash<QString, ChatFriend> fetchAnswers;  // what a fetch puts into the cache
  QStringList fetched;

  QList<ChatFriend> friends() const override { return list; }
  QString displayNameOf(const QString& id) const override {
    if (const ChatFriend* f = find(id)) return !f->nickname.isEmpty() ? f->nickname : f->username;
    return {};
  }
  QString usernameOf(const QString& id) const override {
    const ChatFriend* f = find(id);
    return f ? f->username : QString();
  }
  QString remarkNameOf(const QString& id) const override {
    for (const ChatFriend& f : list) {
      if (f.userId == id.trimmed()) return f.remarkName;
    }
    return {};
  }
  QString avatarUrlOf(const QString& id) const override {
    const ChatFriend* f = find(id);
    return f ? f->avatarUrl : QString();
  }
  // Answers on a later turn of the event loop, as a request would.
  QCoro::Task<> fetchUserProfile(QString id) override {
    fetched.append(id);
    // The answer may come after the test that asked has ended.
    const std::weak_ptr<int> alive = alive_;
    QTimer reply;
    reply.setSingleShot(true);
    reply.start(0);
    // The timer's own awaiter: awaiting its private timeout signal binds a
    // reference to the null tag Qt passes for it.
    co_await reply;
    if (alive.expired()) co_return;
    if (fetchAnswers.contains(id)) profiles.insert(id, fetchAnswers.value(id));
    co_return;
  }

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  const ChatFriend* find(const QString& id) const {
    for (const ChatFriend& f : list) {
      if (f.userId == id.trimmed()) return &f;
    }
    auto it = profiles.constFind(id.trimmed());
    return it == profiles.cend() ? nullptr : &*it;
  }
};

class FakeAgentDirectory : public ChatAgentDirectory {
 public:
  QList<AgentModel> own;
  QList<AgentModel> shared;
  int loads = 0;
  QList<AgentModel> ownAgents() const override { return own; }
  QList<AgentModel> sharedAgents() const override { return shared; }
  void loadAgents() override { ++loads; }

  static AgentModel agent(const QString& id, const QString& name, const QString& avatar = {}) {
    AgentModel a;
    a.id = id;
    a.agent_name = name;
    a.profile.avatar_url = avatar;
    return a;
  }
};

}  // namespace nolu::test
