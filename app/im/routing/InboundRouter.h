#pragma once

#include "core/Clock.h"
#include "core/Liveness.h"
#include "core/json/Json.h"
#include "im/packets/ImFrame.h"
#include "im/routing/InboundRoutes.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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
//
// A frame of kOffThreadParseBytes or more is parsed on a worker, and the
// frames read after it wait (unparsed) until it is back: every frame still
// takes the fast path and its chain in the order it was read.
class InboundRouter {
 public:
  // About 2 ms of parsing in an optimised build; a frame of megabytes would
  // hold the UI thread for a good part of a second.
  static constexpr qsizetype kOffThreadParseBytes = 256 * 1024;

  explicit InboundRouter(Clock& clock);
  ~InboundRouter();
  InboundRouter(const InboundRouter&) = delete;
  InboundRouter& operator=(const InboundRouter&) = delete;

  InboundRouterDeps& fastPath() { return fast_; }

  // The owner of a kind of the table. A kind without an owner yet is logged
  // and dropped; a kind outside the table is dropped silently.
  void setHandler(const QString& kind, InboundHandler handler);
  // Frames of `kind` parsed off the UI thread keep at most `maxElements`
  // elements of every list: a reader with bounds of its own never gets the
  // rest, and their memory is never taken. Set before frames arrive.
  void boundListsWhileParsing(const QString& kind, int maxElements);
  bool hasHandler(const QString& kind) const { return handlers_.contains(kind); }

  // The fast path: one inbound text frame, or its turn in the order of
  // arrival when a large frame read before it is still being parsed. Never
  // throws.
  void onMessage(const QByteArray& text);

  // Later packets no longer wait for the ones already queued (which still run
  // to their end): the link was closed or the user signed out.
  void resetChains();

  // Runs the handler of one frame (the dispatcher); completes when the
  // handler has finished. Never throws.
  QCoro::Task<> dispatch(QByteArray text, qint64 arrivedAtMs);

  // Packets waiting: on the chains, and frames read but not routed yet.
  int queuedCount() const;
  // Frames read from the link that took the fast path so far (a frame
  // waiting for a large one's parse counts once its turn has come).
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
  struct Chains {
    std::shared_ptr<ChainState> main = std::make_shared<ChainState>();
    std::shared_ptr<ChainState> stream = std::make_shared<ChainState>();
  };
  // A large frame's parse, filled on the worker and read after `done`.
  struct OffThreadParse {
    std::optional<Json> packet;  // set when the text is a JSON object
    QString error;               // why it is none
    std::atomic<bool> done = false;
  };
  // A frame read while a large one before it is parsed: it waits its turn.
  struct Arrival {
    QByteArray text;
    std::shared_ptr<OffThreadParse> parse;  // large frames only
  };
  // The frames waiting for their turn, and the chains they go to: frames
  // read before the chains were reset still go where they would have.
  struct Arrivals {
    std::deque<Arrival> items;
    Chains chains;
  };

  void enqueue(const QByteArray& text, std::optional<Json> packet, const QString& cmd, const Chains& chains);
  QCoro::Task<> dispatchItem(Item item);
  QCoro::Task<> drain(std::shared_ptr<ChainState> chain);
  QCoro::Task<> runBranch(QString cmd, Json frame, qint64 arrivedAtMs);
  void runFastPath(const QByteArray& text, const Chains& chains);
  // The fast path's work for a decoded frame: its fast hook, or its chain.
  void route(const QByteArray& text, InboundFrame decoded, const Chains& chains);
  bool waitsInChain(const QString& cmd) const;
  void parseOffThread(const std::shared_ptr<Arrivals>& arrivals, const QByteArray& text);
  // Routes the waiting frames from the front whose turn has come.
  void routeArrivals(const std::shared_ptr<Arrivals>& arrivals);

  Clock& clock_;
  qint64 framesRead_ = 0;
  InboundRouterDeps fast_;
  QHash<QString, InboundHandler> handlers_;
  Chains chains_;
  std::shared_ptr<Arrivals> arrivals_;
  AliveFlag alive_;
  // Receives the worker's "parsed" in this thread. Declared before the
  // worker, which is therefore stopped (its parse finished) before the
  // receiver and its queued calls go.
  QObject receiver_;
  QThreadPool parser_;
  // Read by the parse thread; written before the link opens.
  mutable std::mutex boundsMutex_;
  QHash<QString, int> listBounds_;
  int listBoundOf(const QByteArray& text) const;
};

}  // namespace nolu
