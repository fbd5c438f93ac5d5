/*
 * Builds, encodes and parses packet objects, and reduces a reply's seq to the integer key by which
 * PendingRequests::complete finds its waiter.
 */
#include "im/packets/ImFrame.h"

#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"

#include <cmath>
#include <limits>

namespace nolu {

Json makeImFrame(const QString& cmd, std::optional<qint64> seq, Json payload) {
  Json frame = Json::object();
  frame["cmd"] = cmd.toStdString();
  if (seq) frame["seq"] = *seq;
  // A null payload goes out as {}, so the key is present in every frame.
  frame["payload"] = payload.is_null() ? Json::object() : std::move(payload);
  return frame;
}

QByteArray encodeImFrame(const Json& frame) { return jsonBytes(frame); }

InboundFrame decodeImFrame(const QByteArray& text) {
  InboundFrame out;
  std::optional<Json> value = tryParseJson(std::string_view(text.constData(), size_t(text.size())));
  if (!value || !value->is_object()) return out;
  const Json& cmd = jsonField(*value, "cmd");
  if (!cmd.is_null()) out.cmd = jsonTextForm(cmd);
  // Moved last, since `cmd` refers into this value.
  out.packet = std::move(value);
  return out;
}

std::optional<qint64> replySeqKey(const Json& seq, SeqRule rule) {
  if (seq.is_number_unsigned()) {
    const auto v = seq.get<std::uint64_t>();
    // A larger value would wrap to a negative key in the cast.
    if (v > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(v);
  }
  if (seq.is_number_integer()) return seq.get<qint64>();
  if (rule == SeqRule::Number && seq.is_number_float()) {
    // Cuts toward zero: 1700.9 selects key 1700. The bounds below stay within 2^63 (about
    // 9.22e18), which keeps the cast defined.
    const double d = std::trunc(seq.get<double>());
    // Outside this range the integer part is no key we ever handed out.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return qint64(d);
  }
  return std::nullopt;
}

}  // namespace nolu
