#pragma once

#include "DevStateStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu::dev {

class DevMessaging;
class ImSocketServer;
struct ImRequest;

// The conversation audit of the demo agent: every message a person sends
// into a session with the demo agent with `extra.audit` {enabled: true,
// scope: "turn"} starts a recorded turn of the agent (300 steps unless told
// otherwise), whose manifest, span pages and captured contents the IM
// requests `audit_get_manifest`, `audit_list_spans` and
// `audit_get_content_chunk` read. A turn keeps only its numbers in the
// state (part "audit"); its steps and its contents (a few megabytes in all,
// one prompt of about 300 KB, some of them multi-byte text) are made from
// them the same way every time.
class DevAudit : public QObject, public DevStatePart {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;

  // What a scripted chunk reply breaks, from the `afterPieces`-th piece on.
  enum class ChunkFault {
    none,
    shiftedRange,    // byte_start 10 before what was read
    repeatedCursor,  // next_cursor is the cursor just sent
    emptyPiece,      // an empty value before the end
    partialRange,    // byte_start and byte_end without total_bytes
    hugeTotal,       // total_bytes of 64 MiB + 1
    notAMap,         // payload null
  };

  DevAudit(ImSocketServer& im, DevMessaging& messaging, std::function<qint64()> nowMs, QObject* parent = nullptr);
  ~DevAudit() override;

  void saveState(DevStateRows& rows) const override;
  void restoreState(const DevStateRows& rows) override;

  // Steps of the turns recorded from now on.
  void setTurnSpanCount(int count) { spanCount_ = std::max(1, count); }
  // Records a turn for a message of `userId` (tests and benchmarks).
  void addTurn(const QString& sessionId, const QString& msgId, const QString& userId, int spanCount);
  bool hasTurn(const QString& msgId) const { return turns_.count(msgId) > 0; }
  // The recording changes (a new revision).
  void bumpRevision(const QString& msgId);
  // Every span of a turn, as the pages list them.
  QList<Json> spansOf(const QString& msgId) const;
  // The whole text of a content of a turn.
  QString contentText(const QString& msgId, const QString& contentId) const;
  // The content the big prompt of a turn is (the first model request's).
  QString largePromptId(const QString& msgId) const;

  void setChunkFault(ChunkFault fault, int afterPieces = 1) {
    fault_ = fault;
    faultAfter_ = afterPieces;
    piecesServed_ = 0;
  }
  int chunkRequests() const { return chunkRequests_; }
  // While silent the audit requests get no reply (a stalled service).
  void setSilent(bool silent) { silent_ = silent; }

 private:
  struct Turn {
    QString msgId;
    QString sessionId;
    QString userId;
    QString agentId;
    qint64 startedAtMs = 0;
    int spanCount = 300;
    int revision = 1;
  };
  struct Content {
    QByteArray utf8;
  };
  void onStored(const QString& sessionId, const QString& msgId);
  const Turn* turnFor(const ImRequest& request, Json& error) const;
  Json span(const Turn& turn, int index) const;
  Json manifestResult(const Turn& turn) const;
  const QByteArray& contentBytes(const Turn& turn, const QString& contentId) const;
  std::optional<Json> onManifest(const ImRequest& request);
  std::optional<Json> onSpans(const ImRequest& request);
  std::optional<Json> onChunk(const ImRequest& request);

  ImSocketServer& im_;
  DevMessaging& messaging_;
  std::function<qint64()> nowMs_;
  std::map<QString, Turn> turns_;
  int spanCount_ = 300;
  ChunkFault fault_ = ChunkFault::none;
  int faultAfter_ = 1;
  int piecesServed_ = 0;
  int chunkRequests_ = 0;
  bool silent_ = false;
  // The last contents made, by id (a reader asks for one piece after another).
  mutable QList<QPair<QString, QByteArray>> recent_;
};

}  // namespace nolu::dev
