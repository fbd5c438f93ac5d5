/*
 * Gives the conversation list and the local search one view of friends and agents. ChatDirectories
 * forwards lookups to the friend and agent directories and passes on their change signals.
 * SearchPeople combines such a view with the signed-in account and answers names and avatars from
 * the friend side first, then from the agents. The directories and the account are held weakly, so
 * one that is absent or destroyed gives empty answers.
 */
#include "shell/routes/ConversationPeople.h"

#include "auth/AuthService.h"
#include "chat/ChatServices.h"
#include "conversations/ConversationDirectory.h"
#include "conversations/search/LocalSearchController.h"
#include "core/Container.h"

#include <QPointer>

namespace nolu {
namespace {

class ChatDirectories : public ConversationDirectory {
 public:
  ChatDirectories(ChatFriendDirectory* friends, ChatAgentDirectory* agents) : friends_(friends), agents_(agents) {
    // Either side may be null, so each is connected only when present. Four signals become two:
    // listeners learn that people or agents changed, but not which list did.
    if (friends_) {
      connect(friends_, &ChatFriendDirectory::directoryChanged, this, &ConversationDirectory::directoryChanged);
      connect(friends_, &ChatFriendDirectory::friendsChanged, this, &ConversationDirectory::directoryChanged);
    }
    if (agents_) {
      connect(agents_, &ChatAgentDirectory::ownAgentsChanged, this, &ConversationDirectory::agentsChanged);
      connect(agents_, &ChatAgentDirectory::sharedAgentsChanged, this, &ConversationDirectory::agentsChanged);
    }
  }
  QString displayNameOf(const QString& userId) const override {
    return friends_ ? friends_->displayNameOf(userId) : QString();
  }
  QString avatarUrlOf(const QString& userId) const override {
    return friends_ ? friends_->avatarUrlOf(userId) : QString();
  }
  QCoro::Task<QString> fetchUserProfile(QString userId) override {
    // The directory can be destroyed while the fetch is suspended, hence the weak copy and the
    // second check after it. The name is then read back from the directory, because the fetch's
    // own result is not used.
    QPointer<ChatFriendDirectory> friends = friends_;
    if (!friends) co_return QString();
    co_await friends->fetchUserProfile(userId);
    co_return friends ? friends->displayNameOf(userId) : QString();
  }
  void loadFriendsIfEmpty() override {
    if (friends_) friends_->loadFriendsIfEmpty();
  }
  bool isFriend(const QString& userId) const override { return friends_ && friends_->isFriend(userId); }
  QCoro::Task<bool> setFriendPinned(QString userId, bool pinned) override {
    QPointer<ChatFriendDirectory> friends = friends_;
    if (!friends) co_return false;
    co_return co_await friends->setFriendPinned(std::move(userId), pinned);
  }
  QList<AgentModel> agents() const override {
    if (!agents_) return {};
    // Own agents come first, so a search by id that stops at the first match prefers an own agent
    // to a shared one with the same id.
    return agents_->ownAgents() + agents_->sharedAgents();
  }
  void loadAgents() override {
    if (agents_) agents_->loadAgents();
  }
  // Tells a missing agent directory from one that is merely empty; agents() returns an empty list
  // for both.
  bool knowsAgents() const override { return !agents_.isNull(); }
  bool hasUsableAgents() const override {
    if (!agents_) return false;
    // One own agent is enough whatever its id, but a shared one counts only with a non-blank id:
    // no own agents and a single shared one with id " " gives false.
    if (!agents_->ownAgents().isEmpty()) return true;
    for (const AgentModel& a : agents_->sharedAgents())
      if (!a.id.trimmed().isEmpty()) return true;
    return false;
  }

 private:
  QPointer<ChatFriendDirectory> friends_;
  QPointer<ChatAgentDirectory> agents_;
};

class SearchPeople : public LocalSearchPeople {
 public:
  SearchPeople(AuthService* auth, std::shared_ptr<ConversationDirectory> directory)
      : auth_(auth), directory_(std::move(directory)) {}
  QString currentUserId() const override { return auth_ ? auth_->currentUserId().value_or(QString()) : QString(); }
  QString ownName() const override {
    if (!auth_ || !auth_->currentUser()) return {};
    const UserProfile& me = *auth_->currentUser();
    // A nickname of spaces counts as none: nickname " " with username " user1 " gives "user1".
    return me.nickname.trimmed().isEmpty() ? me.username.trimmed() : me.nickname.trimmed();
  }
  QString ownAvatarUrl() const override {
    return auth_ && auth_->currentUser() ? auth_->currentUser()->avatarUrlText() : QString();
  }
  QString displayNameOf(const QString& id) const override {
    if (!directory_) return {};
    const QString name = directory_->displayNameOf(id);
    if (!name.trimmed().isEmpty()) return name;
    // Reached only when the friend side has no name for the id. Both ids are trimmed, so " a1 "
    // finds the agent "a1".
    for (const AgentModel& a : directory_->agents())
      if (a.id.trimmed() == id.trimmed()) return a.agent_name;
    return {};
  }
  QString avatarUrlOf(const QString& id) const override {
    if (!directory_) return {};
    const QString url = directory_->avatarUrlOf(id);
    if (!url.trimmed().isEmpty()) return url;
    // The first agent with the id decides, even if its avatar URL is empty.
    for (const AgentModel& a : directory_->agents())
      if (a.id.trimmed() == id.trimmed()) return a.profile.avatar_url;
    return {};
  }

 private:
  QPointer<AuthService> auth_;
  std::shared_ptr<ConversationDirectory> directory_;
};

}  // namespace

std::unique_ptr<LocalSearchPeople> makeLocalSearchPeople(Container& container) {
  // Builds a directory view of its own; it may be null, which the lookups above check for.
  return std::make_unique<SearchPeople>(container.find<AuthService>(), makeConversationDirectory(container));
}

std::shared_ptr<ConversationDirectory> makeConversationDirectory(Container& container) {
  ChatFriendDirectory* friends = container.find<ChatFriendDirectory>();
  ChatAgentDirectory* agents = container.find<ChatAgentDirectory>();
  // One directory is enough for a view; the side that is absent then answers with empty values.
  if (!friends && !agents) return nullptr;
  return std::make_shared<ChatDirectories>(friends, agents);
}

}  // namespace nolu
