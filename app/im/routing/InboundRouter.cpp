#include "im/routing/InboundRouter.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"
#include "im/packets/ImFrame.h"
#include "im/packets/PendingRequests.h"
#include "im/records/InboundRowCheck.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolu {
namespace {

const InboundRoute* findRoute(const QString& cmd) {
  for (const InboundRoute& route : inboundRoutes()) {
    if (cmd == QLatin1String(route.kind)) return &route;
  }
  return nullptr;
}

void logParseError(const QString& error, const QString& where) {
  diagnosticLog(QStringLiteral("❌ Parse error: ") + error + QStringLiteral("\n    at ") + where);
}

// The text of a failure for the log. A JSON parser's own text quotes the
// input (which may hold tokens), so only its kind and offset are kept.
QString failureText(const std::exception& e) {
  if (const auto* parse = dynamic_cast<const Json::parse_error*>(&e)) {
    return QStringLiteral("invalid JSON text (parse_error.%1 at byte %2)").arg(parse->id).arg(parse->byte);
  }
  return QString::fromUtf8(e.what());
}

bool isKindChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '.' || c == '-';
}

// The kind of a frame that begins as frames are written ({"cmd":"<kind>",
// with a kind of letters, digits and _:.-), read without parsing the rest;
// empty for any other beginning.
std::string_view leadingKind(const QByteArray& text) {
  constexpr std::string_view head = R"({"cmd":")";
  const std::string_view all(text.constData(), size_t(text.size()));
  if (all.size() <= head.size() || all.substr(0, head.size()) != head) return {};
  size_t end = head.size();
  while (end < all.size() && isKindChar(all[end])) ++end;
  if (end == head.size() || end == all.size() || all[end] != '"') return {};
  return all.substr(head.size(), end - head.size());
}

// The kind of a frame as a text: the table's own copy for one of its kinds
// (shared, so a frame costs no allocation for its kind), else a new text.
QString kindText(std::string_view kind) {
  static const std::vector<std::pair<std::string_view, QString>> known = [] {
    std::vector<std::pair<std::string_view, QString>> out;
    for (const InboundRoute& route : inboundRoutes()) out.emplace_back(route.kind, QString::fromLatin1(route.kind));
    return out;
  }();
  for (const auto& [name, text] : known) {
    if (name == kind) return text;
  }
  return QString::fromUtf8(kind.data(), qsizetype(kind.size()));
}

// Packets whose owner screens their message rows itself: a push that names
// no session that can exist is still acknowledged, and a pulled page still
// moves the cursor past such rows.
bool screensOwnRows(const QString& cmd) {
  return cmd == QLatin1String("push_msg") || cmd == QLatin1String("pull_sync_resp");
}

// Session ids are where a packet's effects land (a store row, a list entry,
// a badge count). One that no session can have (control characters, a path)
// would make a phantom session, so a packet naming one is dropped, and so is
// each such element of a list the payload carries. True when the packet
// stays.
bool screenSessionIds(const QString& cmd, Json& payload) {
  if (!payload.is_object()) return true;
  if (isRefusedSessionIdValue(jsonField(payload, "session_id"))) {
    diagnosticLog(QStringLiteral("⚠️ Inbound %1 dropped: session_id cannot name a session").arg(cmd));
    return false;
  }
  for (auto& [key, value] : payload.items()) {
    if (!value.is_array()) continue;
    const auto bad = [](const Json& e) { return e.is_object() && isRefusedSessionIdValue(jsonField(e, "session_id")); };
    const auto kept = std::remove_if(value.begin(), value.end(), bad);
    if (kept == value.end()) continue;
    diagnosticLog(QStringLiteral("⚠️ Inbound %1: %2 element(s) of %3 dropped: session_id cannot name a session")
                      .arg(cmd)
                      .arg(value.end() - kept)
                      .arg(QString::fromStdString(key)));
    value.erase(kept, value.end());
  }
  return true;
}

}  // namespace

InboundRouter::InboundRouter(Clock& clock) : clock_(clock), arrivals_(std::make_shared<Arrivals>()) {
  arrivals_->chains = chains_;
  // One parse at a time: frames this large are rare, and memory stays bounded.
  parser_.setMaxThreadCount(1);
  parser_.setObjectName(QStringLiteral("nolu-inbound-parse"));
}

InboundRouter::~InboundRouter() { parser_.waitForDone(); }

void InboundRouter::setHandler(const QString& kind, InboundHandler handler) {
  if (handler) {
    handlers_.insert(kind, std::move(handler));
  } else {
    handlers_.remove(kind);
  }
}

void InboundRouter::boundListsWhileParsing(const QString& kind, int maxElements) {
  std::lock_guard lock(boundsMutex_);
  listBounds_.insert(kind, maxElements);
}

int InboundRouter::listBoundOf(const QByteArray& text) const {
  // Our frames start {"cmd":"<kind>"; one that names its kind elsewhere is
  // parsed whole (and is routed by where its kind is, as dispatch checks).
  const std::string_view kind = leadingKind(text);
  if (kind.empty()) return 0;
  std::lock_guard lock(boundsMutex_);
  return listBounds_.value(QString::fromLatin1(kind.data(), qsizetype(kind.size())), 0);
}

void InboundRouter::onMessage(const QByteArray& text) {
  const bool large = text.size() >= kOffThreadParseBytes;
  if (!large && arrivals_->items.empty()) {
    ++framesRead_;
    try {
      runFastPath(text, chains_);
    } catch (const std::exception& e) {
      logParseError(failureText(e), QStringLiteral("inbound fast path"));
    } catch (...) {
      logParseError(QStringLiteral("unknown error"), QStringLiteral("inbound fast path"));
    }
    return;
  }
  if (large) {
    parseOffThread(arrivals_, text);
  } else {
    arrivals_->items.push_back(Arrival{text, nullptr});
  }
}

void InboundRouter::parseOffThread(const std::shared_ptr<Arrivals>& arrivals, const QByteArray& text) {
  auto parse = std::make_shared<OffThreadParse>();
  arrivals->items.push_back(Arrival{text, parse});
  // The frames behind this one live until it is back, even when the chains
  // were reset meanwhile.
  parser_.start([this, parse, text, arrivals] {
    try {
      // The depth-checked parser, as on the UI thread; lists bounded for
      // the kinds that asked.
      const std::string_view view(text.constData(), size_t(text.size()));
      const int bound = listBoundOf(text);
      std::optional<Json> value = bound > 0 ? tryParseJsonKeepingLists(view, size_t(bound)) : tryParseJson(view);
      if (!value) {
        parse->error = QStringLiteral("invalid JSON text (%1 bytes)").arg(text.size());
      } else if (!value->is_object()) {
        parse->error = QStringLiteral("frame is not an object, type=") + QString::fromUtf8(value->type_name());
      } else {
        parse->packet = std::move(value);
      }
    } catch (const std::exception& e) {
      parse->error = failureText(e);
    } catch (...) {
      parse->error = QStringLiteral("unknown error");
    }
    parse->done.store(true, std::memory_order_release);
    QMetaObject::invokeMethod(
        &receiver_, [this, arrivals] { routeArrivals(arrivals); }, Qt::QueuedConnection);
  });
}

void InboundRouter::routeArrivals(const std::shared_ptr<Arrivals>& arrivals) {
  while (!arrivals->items.empty()) {
    Arrival& front = arrivals->items.front();
    if (front.parse && !front.parse->done.load(std::memory_order_acquire)) return;
    const Arrival arrival = std::move(front);
    arrivals->items.pop_front();
    ++framesRead_;
    try {
      if (!arrival.parse) {
        runFastPath(arrival.text, arrivals->chains);
      } else if (!arrival.parse->packet) {
        // Not parsed again on this thread to say why: the worker said so.
        logParseError(arrival.parse->error, QStringLiteral("inbound worker parse"));
      } else {
        InboundFrame decoded;
        const Json& cmd = jsonField(*arrival.parse->packet, "cmd");
        if (!cmd.is_null()) decoded.cmd = jsonTextForm(cmd);
        decoded.packet = std::move(arrival.parse->packet);
        route(arrival.text, std::move(decoded), arrivals->chains);
      }
    } catch (const std::exception& e) {
      logParseError(failureText(e), QStringLiteral("inbound fast path"));
    } catch (...) {
      logParseError(QStringLiteral("unknown error"), QStringLiteral("inbound fast path"));
    }
  }
}

bool InboundRouter::waitsInChain(const QString& cmd) const {
  if (cmd == QLatin1String("pong") || cmd.startsWith(QLatin1String("call:"))) return false;
  if (cmd == QLatin1String("push_msg")) return !fast_.pushAck;
  return findRoute(cmd) && !PendingRequests::isFastReplyKind(cmd);
}

void InboundRouter::runFastPath(const QByteArray& text, const Chains& chains) {
  // A kind that only waits in its chain is parsed when its turn comes: a
  // burst of frames then waits as texts, and each frame's values are built
  // right before its handler reads them.
  if (const std::string_view kind = leadingKind(text); !kind.empty()) {
    const QString cmd = kindText(kind);
    if (waitsInChain(cmd)) {
      enqueue(text, std::nullopt, cmd, chains);
      return;
    }
  }
  route(text, decodeImFrame(text), chains);
}

void InboundRouter::route(const QByteArray& text, InboundFrame decoded, const Chains& chains) {
  const QString& cmd = decoded.cmd;
  if (cmd == QLatin1String("pong")) {
    if (fast_.pong) fast_.pong();
    return;
  }
  if (decoded.packet) {
    const Json& packet = *decoded.packet;
    if (cmd.startsWith(QLatin1String("call:")) && isFastCallKind(cmd)) {
      const Json& payload = jsonField(packet, "payload");
      if (fast_.call) fast_.call(cmd, payload.is_object() ? payload : Json::object());
      return;
    }
    if (PendingRequests::isFastReplyKind(cmd)) {
      if (fast_.reply) fast_.reply(cmd, packet);
      return;
    }
    if (cmd == QLatin1String("push_msg")) {
      const Json& payload = jsonField(packet, "payload");
      if (payload.is_object()) {
        const Json& msgId = jsonField(payload, "msg_id");
        const QString id = msgId.is_null() ? QString() : jsonTextForm(msgId);
        // Acknowledged before it is stored: the server stops resending at once.
        if (!id.isEmpty() && fast_.pushAck) fast_.pushAck(id);
      }
    }
  }
  enqueue(text, std::move(decoded.packet), cmd, chains);
}

void InboundRouter::enqueue(const QByteArray& text, std::optional<Json> packet, const QString& cmd,
                            const Chains& chains) {
  const std::shared_ptr<ChainState>& chain = chainForKind(cmd) == InboundChain::Stream ? chains.stream : chains.main;
  // An object keeps its decoded form; anything else keeps its text, which
  // the dispatcher parses again to report why it failed.
  chain->items.push_back({packet ? QByteArray() : text, std::move(packet), clock_.nowMs()});
  if (!chain->running) {
    chain->running = true;
    std::shared_ptr<ChainState> state = chain;
    drain(std::move(state));
  }
}

QCoro::Task<> InboundRouter::drain(std::shared_ptr<ChainState> chain) {
  const LivenessGuard alive = alive_.guard();
  while (!chain->items.empty()) {
    Item item = std::move(chain->items.front());
    chain->items.pop_front();
    co_await dispatchItem(std::move(item));
    if (!alive) co_return;
  }
  chain->running = false;
}

void InboundRouter::resetChains() {
  chains_ = Chains{};
  // Frames already read keep their turn on the old chains; new ones no
  // longer wait behind them.
  if (!arrivals_->items.empty()) {
    arrivals_ = std::make_shared<Arrivals>();
    arrivals_->chains = chains_;
  } else {
    arrivals_->chains = chains_;
  }
}

QCoro::Task<> InboundRouter::dispatch(QByteArray text, qint64 arrivedAtMs) {
  // A named item: GCC 12 destroys a temporary in a co_await expression twice.
  Item item{std::move(text), std::nullopt, arrivedAtMs};
  co_await dispatchItem(std::move(item));
}

QCoro::Task<> InboundRouter::dispatchItem(Item item) {
  QString cmd;
  try {
    if (!item.packet) {
      // The depth-checked parser: a hostile frame cannot recurse us to death.
      const QByteArray& text = item.text;
      item.packet = tryParseJson(std::string_view(text.constData(), size_t(text.size())));
      if (!item.packet) throw std::runtime_error("invalid JSON text (" + std::to_string(text.size()) + " bytes)");
    }
    if (!item.packet->is_object()) {
      throw std::runtime_error("frame is not an object, type=" + std::string(item.packet->type_name()));
    }
    const Json& rawCmd = jsonField(*item.packet, "cmd");
    if (const std::string_view kind = leadingKind(item.text);
        !kind.empty() && !(rawCmd.is_string() && rawCmd.get_ref<const std::string&>() == kind)) {
      // A text that names another kind further on goes where that kind goes.
      InboundFrame decoded;
      if (!rawCmd.is_null()) decoded.cmd = jsonTextForm(rawCmd);
      decoded.packet = std::move(item.packet);
      route(item.text, std::move(decoded), chains_);
      co_return;
    }
    cmd = rawCmd.is_string() ? kindText(rawCmd.get_ref<const std::string&>()) : QString();
    co_await runBranch(cmd, std::move(*item.packet), item.arrivedAtMs);
  } catch (const std::exception& e) {
    logParseError(failureText(e), QStringLiteral("dispatch cmd=") + cmd);
  } catch (...) {
    logParseError(QStringLiteral("unknown error"), QStringLiteral("dispatch cmd=") + cmd);
  }
}

QCoro::Task<> InboundRouter::runBranch(QString cmd, Json frame, qint64 arrivedAtMs) {
  const qint64 now = clock_.nowMs();
  const qint64 lag = arrivedAtMs > 0 && now > arrivedAtMs ? now - arrivedAtMs : 0;
  if (lag > 1499) diagnosticLog(QStringLiteral("⚠️ downstream lag cmd=%1 queue=%2ms").arg(cmd).arg(lag));

  // A kind that is not a text matches nothing.
  if (cmd.isEmpty()) co_return;
  const InboundRoute* route = findRoute(cmd);
  if (!route) {
    // Call kinds reaching the queue (not handled by the fast path) go the same way.
    if (isFastCallKind(cmd) && fast_.call) {
      const Json& payload = jsonField(frame, "payload");
      fast_.call(cmd, payload.is_object() ? payload : Json::object());
    }
    co_return;
  }
  InboundPacket packet;
  packet.cmd = cmd;
  auto payload = frame.find("payload");
  if (payload != frame.end() && !payload->is_null()) {
    packet.payload = std::move(*payload);
  } else {
    packet.payload = Json::object();
  }
  packet.frame = std::move(frame);
  packet.arrivedAtMs = arrivedAtMs;
  if (route->needsMapPayload && !packet.payload.is_object()) co_return;
  if (!screensOwnRows(cmd) && !screenSessionIds(cmd, packet.payload)) co_return;

  auto it = handlers_.constFind(cmd);
  if (it == handlers_.constEnd()) {
    diagnosticLog(
        QStringLiteral("ℹ️ Inbound %1 dropped: no %2 handler yet").arg(cmd, QString::fromLatin1(route->owner)));
    co_return;
  }
  // A copy: a handler may replace its own registration while it runs.
  const InboundHandler handler = it.value();
  co_await handler(packet);
}

int InboundRouter::queuedCount() const {
  return int(chains_.main->items.size() + chains_.stream->items.size() + arrivals_->items.size());
}

bool InboundRouter::isChainBusy(InboundChain chain) const {
  return (chain == InboundChain::Stream ? chains_.stream : chains_.main)->running;
}

}  // namespace nolu
