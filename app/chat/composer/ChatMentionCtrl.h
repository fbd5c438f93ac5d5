#pragma once

#include "chat/ChatPage.h"
#include "chat/composer/ComposerEditing.h"
#include "chat/composer/MentionText.h"
#include "core/json/Json.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>
#include <vector>

namespace nolu {

class ChatAgentDirectory;
class ChatComposerCtrl;
class ChatGroupCtrl;
class ChatNamesCtrl;

// What the mentions of one chat use: the chat's group state (owned by the
// controller and read in place), its neighbour parts (made on first use, so
// reached through functions) and the agent directory (none: no agent is
// listed).
struct ChatMentionDeps {
  ChatPage& page;
  const std::vector<Json>& groupMembers;
  const QSet<QString>& agentMemberIds;
  // The display names by member id; this part rebuilds it.
  QHash<QString, QString>& memberNames;
  ChatAgentDirectory& agents;
};

// Mentions in the composer of a group chat: the "@" picker and its
// candidates, the mentions inserted by a pick, and at send time the text
// with names turned into ids plus the extra map (mention_all,
// mention_user_ids). Only a picked mention, or a member's whole name typed
// after an "@" at a word start, becomes a mention.
class ChatMentionCtrl : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("a part of the chat controller")
  Q_PROPERTY(bool pickerVisible READ pickerVisible NOTIFY pickerChanged)
  Q_PROPERTY(QString query READ query NOTIFY pickerChanged)
  // Rows: memberId, name, kind ("all", "agent", "user").
  Q_PROPERTY(QVariantList candidates READ candidateRows NOTIFY pickerChanged)
  Q_PROPERTY(int highlight READ highlight NOTIFY highlightChanged)
  Q_PROPERTY(QString targetAgentId READ targetAgentId NOTIFY targetAgentChanged)

 public:
  ChatMentionCtrl(ChatMentionDeps deps, QObject* parent);
  const ChatMentionDeps& deps() const { return d_; }

  bool pickerVisible() const { return pickerVisible_; }
  QString query() const { return query_; }
  const std::vector<Json>& candidates() const { return candidates_; }
  QVariantList candidateRows() const;
  int highlight() const { return highlight_; }
  int triggerPos() const { return triggerPos_; }
  const QList<InsertedMention>& insertedMentions() const { return inserted_; }
  QString targetAgentId() const { return targetAgentId_; }

  // The group's member list changed: names and candidates follow.
  void onGroupMembersChanged();
  // After every change of the input.
  void onInputChanged(const EditingValue& value);
  void filterCandidates(const QString& query);
  Q_INVOKABLE void pickAt(int index);
  void pick(const Json& member);
  Q_INVOKABLE bool pickHighlighted();
  Q_INVOKABLE void moveHighlightDown();
  Q_INVOKABLE void moveHighlightUp();
  Q_INVOKABLE void closePicker();
  // The user closed the picker (Escape): it stays closed until the input
  // changes, whatever member news arrives meanwhile.
  void dismissPicker();
  void rememberInsertedMention(const QString& id, const QString& name);
  // The message list's mention of a sender (1 a person, 2 an agent).
  QCoro::Task<> mentionSender(bool isSelf, QString senderId, QString senderName, qint64 senderType);

  // ---- at send time ----
  QStringList collectMentionIds(const QString& text) const;
  QStringList typedMentionIds(const QString& text, const QSet<QString>& skipNames) const;
  bool mentionAllPresent(const QString& text) const;
  std::optional<Json> mentionExtra(const QString& text) const;
  QString encodeMentions(const QString& text) const;
  void resetAfterSend();
  // The one agent of the group the text mentions, else none.
  void updateTargetAgent(const QString& text);

  void rebuildMemberNames();
  static Json allMembersCandidate();

 Q_SIGNALS:
  void pickerChanged();
  void highlightChanged();
  void targetAgentChanged();

 private:
  bool allMembersEntryAllowed(const QString& lowerQuery) const;
  void setPickerVisible(bool visible);
  void setHighlight(int index);
  std::optional<std::pair<QString, QString>> buildMentionTarget(bool isSelf, const QString& senderId,
                                                                const QString& senderName, qint64 senderType) const;
  void insertMentionOf(const QString& id, const QString& name);
  QString memberName(const Json& member) const;

  bool agentListed(const QString& id) const;

  ChatMentionDeps d_;
  bool pickerVisible_ = false;
  QString query_;
  std::vector<Json> candidates_;
  int highlight_ = 0;
  int triggerPos_ = -1;
  bool dismissed_ = false;
  QList<InsertedMention> inserted_;
  QString targetAgentId_;
};

}  // namespace nolu
