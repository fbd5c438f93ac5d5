#pragma once

#include "core/lifecycle/PageController.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

namespace nolu {

class AgentService;
class Translations;

// A friend as the share picker needs it.
struct ShareFriend {
  QString userId;
  QString remarkName;
  QString nickname;  // the username when the friend has no nickname
  QString avatarUrl;
};

// The friend side as the share dialog reads it (handed in by the composition).
struct AgentShareFriends {
  Callback<QList<ShareFriend>()> friends;
  Callback<std::optional<QString>(const QString& userId)> displayNameOf;
  Callback<std::optional<QString>(const QString& userId)> avatarUrlOf;
  Callback<QCoro::Task<>(QStringList userIds)> prefetchProfiles;
};

struct AgentShareDeps {
  AgentService& service;
  Clock& clock;
  const Translations& texts;
  AgentShareFriends friends;
  Callback<void(const QString& text, bool error)> toast;
};

// The remark name, else the nickname, else the user id (all trimmed).
QString shareCandidateName(const ShareFriend& f);
// The first character of the name, "?" for an empty one.
QString letterOf(const QString& name);

// The agent sharing dialog: the users an agent is shared with (re-read from
// the server after every change, never patched), adding friends and
// revoking shares. A list that could not be read is an error with a retry,
// not "shared with nobody".
class AgentShareController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the agents tab")
  Q_PROPERTY(QString agentName READ agentName CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY stateChanged)
  // [{userId, name, avatarUrl, letter}] in the server's order; it changes
  // only with the list, so a row keeps its buttons (and the focus) while a
  // change is sent.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)

 public:
  AgentShareController(AgentShareDeps deps, QString agentId, QString agentName, QObject* parent = nullptr);

  void onInit() override;

  QString agentName() const { return agentName_; }
  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  bool loadFailed() const { return loadFailed_; }
  const QStringList& shares() const { return shares_; }
  QVariantList rows() const;
  // The friends the agent is not shared with, in friend-list order:
  // [{userId, name, avatarUrl, letter}].
  Q_INVOKABLE QVariantList candidates() const;

  QCoro::Task<> load();
  QCoro::Task<> grant(QString userId);
  QCoro::Task<> revoke(QString userId);
  Q_INVOKABLE void reload() { load(); }
  Q_INVOKABLE void shareWith(const QString& userId) { grant(userId); }
  Q_INVOKABLE void stopSharingWith(const QString& userId) { revoke(userId); }

 Q_SIGNALS:
  void stateChanged();
  void rowsChanged();

 private:
  QCoro::Task<> change(QString userId, bool share);

  AgentShareDeps deps_;
  QString agentId_;
  QString agentName_;
  QStringList shares_;
  bool loading_ = false;
  bool busy_ = false;
  bool loadFailed_ = false;
  int loads_ = 0;
};

}  // namespace nolu
