#pragma once

#include "core/json/Json.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace nolu {

// One IM packet on the wire: a JSON object {cmd, seq, payload}, keys written
// in that order. A frame without seq leaves the key out (pull_sync,
// delegate_list and frames that callers build themselves).
Json makeImFrame(const QString& cmd, std::optional<qint64> seq, Json payload = Json::object());

// The compact UTF-8 text of a frame. Never throws: invalid UTF-8 inside a text
// value is replaced.
QByteArray encodeImFrame(const Json& frame);

// What the fast path learns from one inbound text. `packet` is set only when
// the text is a JSON object; `cmd` is then the text form of its `cmd` (empty
// when missing or null; not trimmed). Never throws.
struct InboundFrame {
  QString cmd;
  std::optional<Json> packet;
};
InboundFrame decodeImFrame(const QByteArray& text);

// How a reply's seq must arrive to select its waiter.
enum class SeqRule {
  Int,     // a JSON integer
  Number,  // an integer, or any number whose integer part is the key
};

// The waiter key a reply's seq selects under the rule, or none.
std::optional<qint64> replySeqKey(const Json& seq, SeqRule rule);

// Request seqs: microseconds, strictly increasing within the process even when
// two requests are built in the same microsecond.
class RequestSeqCounter {
 public:
  explicit RequestSeqCounter(qint64 startUs) : last_(startUs) {}
  qint64 next(qint64 nowUs) {
    last_ = nowUs > last_ ? nowUs : last_ + 1;
    return last_;
  }
  qint64 last() const { return last_; }

 private:
  qint64 last_;
};

}  // namespace nolu
