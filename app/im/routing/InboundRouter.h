#pragma once

#include "core/Clock.h"
#include "core/Liveness.h"
#include "core/json/Json.h"
#include "im/packets/ImFrame.h"
#include "im/routing/InboundRoutes.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace nolu {

// One queued packet as its owner sees it.
struct InboundPacket {
  QString cmd;
  Json frame;    // the frame object; its `payload` was moved into `payload`
  Json payload;  // `payload`, an empty object when missing or null
  qint64 arrivedAtMs = 0;
};

// The router does not read the packet after its handler started, so a
// handler may move its parts out (a handler taking it as const works too).
using InboundHandler = std::function<QCoro::Task<>(InboundPacket& packet)>;

// What the fast path does at once, before anything is queued. Empty hooks do
// nothing.
struct InboundRouterDeps {
  std::function<void()> pong;
  std::function<void(const QString& cmd, const Json& payload)> call;
  std::function<void(const QString& kind, const Json& frame)> reply;
  std::function<void(const QString& msgId)> pushAck;
};

// Parses inbound frames and hands each kind to its owner: the fast path for
// heartbeat replies, call signalling, request replies and the push
// acknowledgement; every other frame waits on one of two serial chains, where
// a handler's awaited work finishes before the next packet of its chain
// starts. Nothing a frame or a handler does escapes: bad frames and failing
// handlers are logged and dropped and the chain goes on.
class InboundRouter {
 public:
  explicit InboundRouter(Clock& clock) : clock_(clock) {}

  InboundRouterDeps& fastPath() { return fast_; }

  // The owner of a kind of the table. A kind without an owner yet is logged
  // and dropped; a kind outside the table is dropped silently.
  void setHandler(const QString& kind, InboundHandler handler);
  bool hasHandler(const QString& kind) const { return handlers_.contains(kind); }

  // The fast path: one inbound text frame. Never throws.
  void onMessage(const QByteArray& text);

  // Later packets no longer wait for the ones already queued (which still run
  // to their end): the link was closed or the user signed out.
  void resetChains();

  // Runs the handler of one frame (the dispatcher); completes when the
  // handler has finished. Never throws.
  QCoro::Task<> dispatch(QByteArray text, qint64 arrivedAtMs);

  int queuedCount() const;
  // Frames read from the link so far (each one passed to onMessage).
  qint64 framesRead() const { return framesRead_; }
  bool isChainBusy(InboundChain chain) const;

 private:
  struct Item {
    QByteArray text;
    std::optional<Json> packet;  // decoded by the fast path; parsed once only
    qint64 arrivedAtMs;
  };
  struct ChainState {
    std::deque<Item> items;
    bool running = false;
  };

  void enqueue(const QByteArray& text, std::optional<Json> packet, const QString& cmd);
  QCoro::Task<> dispatchItem(Item item);
  QCoro::Task<> drain(std::shared_ptr<ChainState> chain);
  QCoro::Task<> runBranch(QString cmd, Json frame, qint64 arrivedAtMs);
  void runFastPath(const QByteArray& text);
  // The fast path's work for a decoded frame: its fast hook, or its chain.
  void route(const QByteArray& text, InboundFrame decoded);
  bool waitsInChain(const QString& cmd) const;

  Clock& clock_;
  qint64 framesRead_ = 0;
  InboundRouterDeps fast_;
  QHash<QString, InboundHandler> handlers_;
  std::shared_ptr<ChainState> main_ = std::make_shared<ChainState>();
  std::shared_ptr<ChainState> stream_ = std::make_shared<ChainState>();
  AliveFlag alive_;
};

}  // namespace nolu
