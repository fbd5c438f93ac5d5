#pragma once

// A scroll surface laid out by hand: every message of the window is a row
// (60 px unless a test says otherwise), stacked from offset 0, in a viewport
// of 600 px. Like a real list view it keeps its content offset when rows are
// inserted above, so the visible rows move unless the chat repositions.

#include "chat/ChatRowKeys.h"
#include "chat/ChatScrollSurface.h"
#include "im/window/MessageWindowModel.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace nolu::test {

class FakeChatScrollSurface : public ChatScrollSurface {
 public:
  explicit FakeChatScrollSurface(MessageWindowModel* model, double viewport = 600)
      : model_(model), viewport_(viewport) {
    auto relayout = [this] { layout(); };
    connect(model_, &QAbstractItemModel::rowsInserted, this, relayout);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, relayout);
    connect(model_, &QAbstractItemModel::dataChanged, this, relayout);
    connect(model_, &QAbstractItemModel::modelReset, this, relayout);
    layout();
  }

  // ---- ChatScrollSurface ----
  bool hasPosition() const override { return laidOut_; }
  double offset() const override { return offset_; }
  double minExtent() const override { return 0; }
  double maxExtent() const override { return std::max(0.0, total_ - viewport_); }
  std::optional<double> viewportHeight() const override { return viewport_; }
  std::optional<ChatRowBox> rowBox(const QString& rowKey) const override {
    auto it = tops_.constFind(rowKey);
    if (it == tops_.cend()) return std::nullopt;
    return ChatRowBox{*it - offset_, heightOf(rowKey)};
  }
  std::optional<ChatRowBox> inputBox(const QString& layoutKey) const override {
    auto it = inputs_.constFind(layoutKey);
    if (it == inputs_.cend()) return std::nullopt;
    const auto row = rowBox(it->first);
    if (!row) return std::nullopt;
    return ChatRowBox{row->top + it->second, 40};
  }
  bool jumpTo(double target) override {
    ++jumps_;
    heldMsgId_.clear();  // a move of the list picks its row anew
    heldRowKey_.clear();
    setOffset(target);
    return true;
  }
  bool animateTo(double target, std::function<void(bool)> done) override {
    ++animations_;
    setOffset(target);
    if (done) done(true);
    return true;
  }

  QString heldMessageId() const override { return heldMsgId_; }

  // ---- test controls ----
  // Holds a message's row still while rows above it resize, as a list that
  // keeps the row being read in place, until the list is moved.
  void holdRow(const QString& msgId, const QString& rowKey) {
    heldMsgId_ = msgId;
    heldRowKey_ = rowKey;
    heldTop_ = tops_.value(rowKey) - offset_;
  }
  void setRowHeight(const QString& rowKey, double height) {
    heights_[rowKey] = height;
    layout();
    Q_EMIT rowResized();
  }
  void setDefaultRowHeight(double h) { defaultHeight_ = h; }
  void addInput(const QString& layoutKey, const QString& rowKey, double topInRow) {
    inputs_[layoutKey] = {rowKey, topInRow};
  }
  void drag(double dy) {
    Q_EMIT dragScrolled();
    setOffset(offset_ + dy);
    Q_EMIT dragScrolled();
  }
  void endDrag() {
    Q_EMIT dragEnded();
    Q_EMIT userScrollIdle();
  }
  void wheel(double dy) {
    setOffset(offset_ + dy);
    Q_EMIT wheelScrolled();
  }
  double distanceFromEnd() const { return maxExtent() - offset_; }
  int jumps() const { return jumps_; }
  int animations() const { return animations_; }
  // The row at the top edge of the viewport and its top.
  std::pair<QString, double> topRow() const {
    QString best;
    double bestTop = 1e18;
    for (auto it = tops_.cbegin(); it != tops_.cend(); ++it) {
      const double top = *it - offset_;
      if (top + heightOf(it.key()) > 0 && top < viewport_ && top < bestTop) {
        best = it.key();
        bestTop = top;
      }
    }
    return {best, bestTop};
  }

 private:
  double heightOf(const QString& key) const { return heights_.value(key, defaultHeight_); }
  void setOffset(double target) {
    const double clamped = std::clamp(target, 0.0, maxExtent());
    if (std::abs(clamped - offset_) < 1e-9) return;
    offset_ = clamped;
    Q_EMIT offsetChanged();
  }
  void layout() {
    const double before = maxExtent();
    tops_.clear();
    double y = 0;
    for (const MessageModel& m : model_->messages()) {
      const QString key = messageRowKey(m);
      tops_.insert(key, y);
      y += heightOf(key);
    }
    total_ = y;
    laidOut_ = true;
    if (!heldRowKey_.isEmpty() && tops_.contains(heldRowKey_)) setOffset(tops_.value(heldRowKey_) - heldTop_);
    if (offset_ > maxExtent()) setOffset(maxExtent());
    if (std::abs(before - maxExtent()) > 1e-9) Q_EMIT extentChanged();
  }

  MessageWindowModel* model_;
  double viewport_;
  double defaultHeight_ = 60;
  double offset_ = 0;
  double total_ = 0;
  bool laidOut_ = false;
  int jumps_ = 0;
  int animations_ = 0;
  QHash<QString, double> tops_;
  QHash<QString, double> heights_;
  QHash<QString, std::pair<QString, double>> inputs_;
  QString heldMsgId_;
  QString heldRowKey_;
  double heldTop_ = 0;
};

}  // namespace nolu::test
