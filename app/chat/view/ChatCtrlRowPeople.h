/*
 * Answers a row's questions about names, avatars, mentions and visibility by passing them to the
 * open chat at each call, so a row built after a change gets the chat's current answer.
 */
#pragma once

#include "chat/ChatCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/view/ChatRowContext.h"

namespace nolu {

// The rows' people as the open chat names them.
class ChatCtrlRowPeople final : public ChatRowPeople {
 public:
  explicit ChatCtrlRowPeople(ChatCtrl& chat) : chat_(chat) {}

  QString senderName(bool own, const QString& senderId, qint64 senderType) const override {
    return chat_.names().senderDisplayName(chat_.isGroup(), own, senderId, senderType);
  }
  QString avatarUrl(bool own, const QString& senderId, qint64 senderType) const override {
    return chat_.names().senderAvatarUrl(chat_.isGroup(), own, senderId, senderType);
  }
  QString expandMentions(const MessageModel& message) const override {
    return chat_.expandMentionsForDisplay(message.content);
  }
  QString visibleToNames(const QStringList& visibleTo, const QString& senderId) const override {
    return chat_.visibleToNamesText(visibleTo, senderId);
  }

 private:
  // Borrowed, not owned: the chat must outlive every call made here. ChatMessageRows makes a new
  // object for each chat it is given.
  ChatCtrl& chat_;
};

}  // namespace nolu
