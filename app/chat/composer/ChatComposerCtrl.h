#pragma once

#include "chat/ChatPage.h"
#include "chat/composer/ComposerEditing.h"
#include "core/Clock.h"
#include "core/json/Json.h"
#include "im/records/MessageModel.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QEvent>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

class ChatAttachmentCtrl;
class ChatDraftIndex;
struct ChatDraftMemory;
class ChatLifecycleCtrl;
class ChatMentionCtrl;
class ChatNamesCtrl;
struct Messaging;
class PreferenceStore;
class Translations;

// What the composer of one chat uses: the messaging features, the clock,
// the drafts, the chat's audience state (owned by the controller and edited
// in place), the few things it asks the controller, and its neighbour parts
// (made on first use, so reached through functions).
struct ChatComposerDeps {
  Messaging& messaging;
  Clock& clock;
  const Translations& translations;  // the labels of the reply preview
  ChatDraftMemory& drafts;
  ChatDraftIndex& draftIndex;
  Maybe<PreferenceStore> prefs;  // drafts stay in memory without one
  Callback<void(const QString& text, bool error)> showToast;
  ChatPage& page;
  const std::vector<Json>& groupMembers;
  // The members the next message is visible to, and the picker's checks.
  QStringList& visibleToIds;
  QHash<QString, bool>& visibleToChecks;
};

// The composer of one chat: its input value and the queue of programmatic
// edits that waits while an input-method composition is open, the guarded
// send road, the typing report, the reply target, the visible-to choice and
// the text and reply drafts. A part of the chat controller; the composer's
// QML views only observe it and call it.
class ChatComposerCtrl : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("a part of the chat controller")
  Q_PROPERTY(QString text READ text NOTIFY valueChanged)
  Q_PROPERTY(bool inputTooLong READ inputTooLong NOTIFY flagsChanged)
  Q_PROPERTY(bool inputMultiline READ inputMultiline NOTIFY flagsChanged)
  Q_PROPERTY(int codePoints READ codePoints NOTIFY flagsChanged)
  Q_PROPERTY(int maxCodePoints READ maxCodePoints CONSTANT)
  Q_PROPERTY(bool uploading READ uploading NOTIFY flagsChanged)
  Q_PROPERTY(bool inputFocused READ inputFocused NOTIFY flagsChanged)
  Q_PROPERTY(bool attachmentPanelOpen READ attachmentPanelOpen NOTIFY flagsChanged)
  Q_PROPERTY(bool expandedInputOpen READ expandedInputOpen WRITE setExpandedInputOpen NOTIFY flagsChanged)
  Q_PROPERTY(bool hasReplyTarget READ hasReplyTarget NOTIFY replyChanged)
  Q_PROPERTY(QString replyName READ replyName NOTIFY replyChanged)
  Q_PROPERTY(QString replyPreview READ replyPreview NOTIFY replyChanged)
  Q_PROPERTY(QStringList visibleToIds READ visibleToIds NOTIFY visibleToChanged)
  Q_PROPERTY(bool visibleToPickerOpen READ visibleToPickerOpen NOTIFY visibleToChanged)
  Q_PROPERTY(bool visibleToPickerShown READ visibleToPickerShown NOTIFY visibleToChanged)
  Q_PROPERTY(QString visibleToNames READ visibleToNames NOTIFY visibleToChanged)
  // Picker rows: memberId, name, kind ("agent" or "user"), checked.
  Q_PROPERTY(QVariantList visibleToRows READ visibleToRows NOTIFY visibleToChanged)
  Q_PROPERTY(QString revokedReeditText READ revokedReeditText NOTIFY contextChanged)
  Q_PROPERTY(QString editingQueueEventId READ editingQueueEventId NOTIFY contextChanged)

 public:
  static constexpr qint64 kSendIntervalMs = 1200;
  static constexpr qint64 kTypingRepeatMs = 500;
  static constexpr qint64 kDraftDebounceMs = 180;
  // How often the hold of a queued task being edited is renewed.
  static constexpr qint64 kQueueEditKeepAliveMs = 120'000;
  static constexpr qint64 kScrollAfterSendMs = 100;

  ChatComposerCtrl(ChatComposerDeps deps, QObject* parent);
  const ChatComposerDeps& deps() const { return d_; }
  ~ChatComposerCtrl() override;

  // ---- the input ----
  const EditingValue& value() const { return value_; }
  QString text() const { return value_.text; }
  // A change the user made in the editor (typing, caret moves, a
  // composition opening or closing).
  void setValueFromEditor(const EditingValue& value);
  // Applies an edit now, or queues it while a composition is open.
  void enqueueTextEdit(InputEdit edit, bool focus = false);
  void applyQueuedInputEdits();
  int pendingEditCount() const { return int(pendingEdits_.size()); }
  Q_INVOKABLE void insertAtCaret(const QString& text);
  Q_INVOKABLE void insertLineBreak() { insertAtCaret(QStringLiteral("\n")); }
  bool isInputComposing() const { return isImeComposing(value_); }

  // ---- flags ----
  bool inputTooLong() const { return inputTooLong_; }
  bool inputMultiline() const { return inputMultiline_; }
  int codePoints() const { return codePoints_; }
  int maxCodePoints() const { return int(kComposerMaxCodePoints); }
  bool uploading() const { return uploading_; }
  bool inputFocused() const { return inputFocused_; }
  bool attachmentPanelOpen() const { return attachmentPanelOpen_; }
  bool expandedInputOpen() const { return expandedInputOpen_; }
  // The alternate input (the expanded editor while open) takes the focus
  // requests of edits in place of the inline input; none: the inline one.
  QObject* altInputFocus() const { return altInputFocus_; }
  void setAltInputFocus(QObject* input) { altInputFocus_ = input; }
  void dropAltInputFocus(QObject* input) {
    if (altInputFocus_ == input) altInputFocus_ = nullptr;
  }
  void setExpandedInputOpen(bool open);
  Q_INVOKABLE void toggleAttachmentPanel();
  Q_INVOKABLE void closeAttachmentPanel();
  void setUploading(bool uploading);
  // After a message with attachments went out: the send time (when it had
  // text), the input (unless typed on meanwhile), the drafts, mentions,
  // visible-to and reply.
  void finishAttachmentSend(const QString& sentText);

  // ---- the send road ----
  // The send button, Ctrl/Meta+Enter and the expanded input.
  Q_INVOKABLE bool submit();
  bool send();
  QCoro::Task<> submitQueueEdit();
  // The speaking rule of a group: empty when the user may send.
  QString sendBlockReason() const;
  std::optional<QString> checkSendRate(const QString& text) const;
  std::optional<qint64> lastSendAt() const { return lastSendAt_; }

  // ---- keys (the editor's key filter) ----
  // Every key event while the input has focus, before the editor's own
  // bindings; true: handled.
  bool handleKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers);
  Q_INVOKABLE void onFocusChanged(bool focused);

  // ---- reply ----
  bool hasReplyTarget() const { return replyTarget_.has_value(); }
  const std::optional<MessageModel>& replyTarget() const { return replyTarget_; }
  QString replyName() const;
  QString replyPreview() const;
  void setReplyTarget(const MessageModel& message);
  // The message action "reply" on a message of the open window.
  Q_INVOKABLE bool replyTo(const QString& msgId);
  Q_INVOKABLE void clearReplyTarget();
  std::optional<QString> pendingReplyId() const { return pendingReplyId_; }

  // ---- visible-to ----
  QStringList visibleToIds() const;
  bool visibleToPickerOpen() const { return visibleToPickerOpen_; }
  bool visibleToPickerShown() const;
  QString visibleToNames() const;
  QVariantList visibleToRows() const;
  Q_INVOKABLE void setVisibleToPickerOpen(bool open);
  Q_INVOKABLE void toggleVisibleToMember(const QString& memberId);
  Q_INVOKABLE bool visibleToCheck(const QString& memberId);
  Q_INVOKABLE void resetVisibleTo();

  // ---- revoked text and queued task edit ----
  QString revokedReeditText() const { return revokedReeditText_; }
  void setRevokedReeditText(const QString& text);
  Q_INVOKABLE void reeditRevokedText();
  Q_INVOKABLE void dismissRevokedText();
  QString editingQueueEventId() const { return editingQueueEventId_; }
  void beginQueueEdit(const QString& eventId, const QString& taskText);
  void endQueueEdit(bool restore);
  // Releases the task's hold and brings the earlier text back.
  Q_INVOKABLE void cancelQueueEdit();

  // ---- drafts ----
  QString draftKey() const;
  QString replyDraftKey() const;
  void saveDraft(bool immediate = false);
  void flushDraft() { saveDraft(true); }
  void restoreDraftsFromMemory();
  void restoreDrafts();
  void clearDraftsAfterSend();

  // ---- life ----
  // The chat became ready: drafts from the store.
  void onReady();
  Q_INVOKABLE void resetTransientState();
  void close();

 Q_SIGNALS:
  void valueChanged();
  // The program changed the value: the editor takes value() over.
  void writeRequested();
  void focusRequested();
  void focusDropRequested();
  void flagsChanged();
  void replyChanged();
  void visibleToChanged();
  void contextChanged();
  // Something was sent or handed on (the expanded input closes on it).
  void submitted();

 private:
  void followAfterSend();
  bool sendWithAttachments(const QString& text);
  // What a send carries besides its files: the text with its mentions
  // encoded, the reply, the audience and the extra map. Nothing (after a
  // toast saying why) when the rate or the length forbids the send.
  struct Outgoing {
    QString content;
    std::optional<QString> quoted;
    std::optional<QStringList> visibleTo;
    std::optional<Json> extra;
  };
  std::optional<Outgoing> prepareOutgoing(const QString& text);
  void applyTextEditNow(const InputEdit& edit, bool focus);
  void writeValue(const EditingValue& value, bool focus);
  void onInputChanged();
  void scheduleEditFlush();
  void reportTyping(bool hasText);
  void persistDraftText(const QString& key, const QString& text);
  void saveReplyDraft();
  void restoreDraftText(const QString& text);
  void restoreReplyDraft();
  void applyPendingReplyTarget();
  void stopWatchingForReply();
  void showToast(const QString& text);
  PreferenceStore* prefs() const;
  ChatDraftMemory& drafts() const;
  ChatDraftIndex& draftIndex() const;
  QString userId() const;
  Clock& clock() const;

  ChatComposerDeps d_;
  EditingValue value_ = EditingValue::collapsedAt(QString(), 0);
  std::vector<PendingInputEdit> pendingEdits_;
  bool editFlushScheduled_ = false;
  bool applyingEdits_ = false;
  bool writing_ = false;
  bool inputTooLong_ = false;
  bool inputMultiline_ = false;
  int codePoints_ = 0;
  bool uploading_ = false;
  bool inputFocused_ = false;
  bool attachmentPanelOpen_ = false;
  bool keepPanelOnBlur_ = false;
  bool expandedInputOpen_ = false;
  QPointer<QObject> altInputFocus_;
  bool enterHandled_ = false;
  std::optional<qint64> lastSendAt_;
  // The input as it was when an attachment send started (before its
  // mentions were turned into ids): the input is cleared only while it still
  // holds just that.
  QString attachmentSendInput_;
  std::optional<bool> lastReportedHasText_;
  std::unique_ptr<Timer> typingTimer_;
  std::unique_ptr<Timer> draftTimer_;
  std::unique_ptr<Timer> queueEditTimer_;
  std::unique_ptr<Timer> scrollTimer_;
  QString lastSavedDraft_;
  std::optional<MessageModel> replyTarget_;
  std::optional<QString> pendingReplyId_;
  QList<QMetaObject::Connection> replyWatch_;
  bool visibleToPickerOpen_ = false;
  QString revokedReeditText_;
  QString editingQueueEventId_;
  QString inputBeforeQueueEdit_;
  bool closed_ = false;
};

}  // namespace nolu
