#pragma once

#include "chat/ChatPage.h"
#include "chat/ChatScrollSurface.h"
#include "core/AppEnums.h"
#include "core/Liveness.h"
#include "im/records/MessageModel.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nolu {

class Clock;
class FrameScheduler;
class ImService;
class MessageWindow;
class SessionList;

// What the life steps and viewport of one chat use: the clock and frame
// clock, the message window, the link, the session list, and the
// controller's current fields and liveness.
struct ChatLifecycleDeps {
  Clock& clock;
  FrameScheduler& frames;
  MessageWindow& window;
  ImService& im;
  SessionList& sessions;
  ChatPage& page;
  // The wait between entering a session and loading its window.
  qint64 enterDelayMs = 0;
};

struct ChatScrollAnchor {
  QString rowKey;
  double top = 0;
};

struct ChatManagedInputTarget {
  ChatManagedInputKind kind = ChatManagedInputKind::composer;
  QString id;
  bool operator==(const ChatManagedInputTarget&) const = default;
  static ChatManagedInputTarget composerMain() { return {ChatManagedInputKind::composer, QStringLiteral("main")}; }
};

struct ChatManagedInputRequest {
  ChatManagedInputRevealMode reveal = ChatManagedInputRevealMode::stickBottom;
  ChatManagedInputRestoreMode restore = ChatManagedInputRestoreMode::keepBottom;
  static ChatManagedInputRequest composer() { return {}; }
  static ChatManagedInputRequest card() {
    return {ChatManagedInputRevealMode::revealOnly, ChatManagedInputRestoreMode::restoreAnchor};
  }
};

struct ChatViewportState {
  std::optional<ChatManagedInputTarget> target;
  std::optional<ChatManagedInputRequest> request;
  std::optional<ChatScrollAnchor> activationAnchor;
  std::optional<ChatScrollAnchor> restoreAnchor;
  bool wasFollowing = false;
  bool userCancelled = false;
  bool forceStick = false;

  void cancelForUserScroll();
};

struct ChatViewportIntent {
  ChatViewportIntentType type = ChatViewportIntentType::noop;
  std::optional<ChatManagedInputTarget> target;
  std::optional<ChatScrollAnchor> anchor;
};

// The chat's life steps and its viewport: follow the newest message, keep
// the read message in place while content changes, keep a focused input in
// view, and page the window without a jump. Works on the controller's
// scroll surface; every step that waits for a frame carries a generation and
// checks it (and the controller's closed flag) before it acts. What the
// controller must do in answer it hears by signals.
class ChatLifecycleCtrl : public QObject {
  Q_OBJECT

 public:
  static constexpr double kPagingTriggerPx = 200;
  static constexpr double kFollowDistancePx = 4;
  static constexpr double kFollowGapPx = 120;
  static constexpr qint64 kSampleIntervalMs = 33;
  static constexpr qint64 kAnchorMaxAgeMs = 2500;
  static constexpr qint64 kSyncMaxMs = 420;
  static constexpr qint64 kSyncSettleMs = 180;
  static constexpr qint64 kInsetSettleMs = 90;
  static constexpr double kMinMovePx = 0.5;

  explicit ChatLifecycleCtrl(ChatLifecycleDeps deps) : d_(std::move(deps)) {}

  // ---- life ----
  void onReady();
  void enterSessionAfterFirstFrame();
  void dispose();
  int generation() const { return generation_; }

  // ---- surface wiring ----
  void attach(ChatScrollSurface* surface);
  void detach();

  // ---- paging ----
  QCoro::Task<> loadOlderMessages();
  QCoro::Task<> loadNewerMessages();
  bool pagingBusy() const { return pagingBusy_; }

  // ---- requests ----
  void scheduleChatScrollToBottom(bool force = false, bool animate = false, bool stick = false);
  void requestChatScrollToBottom();
  // The user asked for the end (End, the scroll bar's bottom): there at once,
  // through rows the list has not measured yet, and following from there.
  void goToEnd();
  void scrollToBottom(bool animate, bool force);
  void scheduleViewportSync(std::optional<int> layoutRevision = std::nullopt);
  void scrollToLoadedTop();
  // Puts a message of the window a third down the viewport and holds it
  // there while the rows around it settle, as if the user had scrolled to
  // it (the chat no longer follows its end). False while the list cannot.
  bool revealMessage(const QString& msgId);
  ChatViewportIntent currentViewportIntent() const;
  std::optional<ChatScrollAnchor> captureAnchor() const;
  bool restoreAnchor(const ChatScrollAnchor& anchor);
  std::optional<double> heightAbove(const QString& rowKey) const;
  bool restoreAnchorAfterContentChange();
  void storeAnchor();

  // ---- events ----
  void onScrollOffsetChanged();
  void onDragScroll();
  void onDragEnd();
  void onUserScrollIdle();
  void onWheelScroll();
  void onContentExtentChanged();
  void onMetricsChanged(double bottomInset);
  void onComposerFocusChanged(bool focused);
  void onManagedInputFocusChanged(const ChatManagedInputTarget& target, bool focused);

  // ---- managed inputs ----
  void registerManagedInput(const ChatManagedInputTarget& target, const QString& layoutKey);
  void updateManagedInputKey(const ChatManagedInputTarget& target, const QString& layoutKey);
  void unregisterManagedInput(const ChatManagedInputTarget& target);
  void activateManagedInput(const ChatManagedInputTarget& target, const ChatManagedInputRequest& request);
  void deactivateManagedInput(const ChatManagedInputTarget& target);

  // ---- state ----
  bool followBottom() const { return followBottom_; }
  bool initialLoadPending() const { return initialLoadPending_; }
  bool userScrolling() const { return userDragging_ || wheelScrolling_ || (surface_ && surface_->userMoving()); }
  bool wheelScrolling() const { return wheelScrolling_; }
  bool wantsBottom() const { return initialLoadPending_ || followBottom_; }
  bool isNearBottom() const;
  bool recentUserScroll() const;
  bool bottomHeld() const;
  double distanceFromEnd() const;
  const ChatViewportState& viewport() const { return viewport_; }
  const std::optional<ChatScrollAnchor>& savedAnchor() const { return savedAnchor_; }
  bool loadedTopScrollActive() const { return loadedTopScrollActive_; }
  int pendingLayoutRevision() const { return pendingLayoutRevision_; }
  int handledLayoutRevision() const { return handledLayoutRevision_; }
  bool inputFocused() const { return inputFocused_; }

 Q_SIGNALS:
  // A page of older rows is loading (true) or done (false).
  void loadingOlderChanged(bool loading);
  // The window paged or was entered: whether it has older rows may differ.
  void windowPaged();
  // The session's type as the session list resolves it on entry.
  void sessionTypeResolved(const QString& type);
  // The window entered the session; `known`: the session list knew it.
  // The controller brings its group, peer and profiles up to date.
  void sessionEntered(bool known);

 private:
  struct ManagedInput {
    ChatManagedInputTarget target;
    ChatManagedInputRequest request;
    QString layoutKey;
  };
  bool surfaceReady() const;
  bool closed() const;
  void updateFollowBottom(bool fromUser, double distance);
  void clearInitialLoadPending();
  bool jump(double target);
  // The end of a first load: straight there, and after two jumps that did
  // not hold, a screen at a time (see walkToEnd).
  void jumpToEndOnLoad();
  // Moves to the end one viewport at a time, so the list keeps the rows it
  // has made: a jump across unmade rows of very different heights can leave
  // the list's estimate of its own length wrong, and the next estimate sends
  // the view back, frame after frame.
  void walkToEnd();
  void applyIntent(const ChatViewportIntent& intent);
  bool shouldWaitToApply(const ChatViewportIntent& intent) const;
  bool revealInput(const ChatManagedInputTarget& target);
  void syncStep(int generation, std::optional<int> revision, std::shared_ptr<struct SyncPass> pass);
  double pendingBottomInset() const { return std::max(0.0, viewInsetBottom_); }
  void triggerPaging();
  void schedulePagingCheck();
  void onUserPushedList();
  QCoro::Task<> runOlderTrigger();
  QCoro::Task<> runNewerTrigger();
  QString managedKey(const ChatManagedInputTarget& target) const;

  ChatLifecycleDeps d_;
  ChatScrollSurface* surface_ = nullptr;
  int generation_ = 0;
  bool followBottom_ = true;
  bool initialLoadPending_ = true;
  bool userDragging_ = false;
  bool wheelScrolling_ = false;
  bool scrollToBottomQueued_ = false;
  bool pagingBusy_ = false;
  bool pagingCheckQueued_ = false;
  bool pagingWanted_ = false;
  int loadedTopScrollGeneration_ = 0;
  bool loadedTopScrollActive_ = false;
  std::optional<ChatScrollAnchor> savedAnchor_;
  std::optional<qint64> savedAnchorAt_;
  int anchorGeneration_ = 0;
  int restoreGeneration_ = 0;
  std::optional<qint64> lastUserScrollEndAt_;
  std::optional<double> lastUserScrollEndDistance_;
  std::optional<qint64> lastScrollSampleAt_;
  int initialEndJumps_ = 0;
  bool walkingToEnd_ = false;
  bool hasLastMaxExtent_ = false;
  double lastMaxExtent_ = 0;
  double bottomInset_ = 0;
  double viewInsetBottom_ = 0;
  bool insetSettling_ = false;
  std::unique_ptr<class Timer> insetSettleTimer_;
  int insetChangeCount_ = 0;
  int viewportSyncGeneration_ = 0;
  int pendingLayoutRevision_ = -1;
  int handledLayoutRevision_ = -1;
  bool inputFocused_ = false;
  ChatViewportState viewport_;
  QHash<QString, ManagedInput> managedInputs_;
};

}  // namespace nolu
