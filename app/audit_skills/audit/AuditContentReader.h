#pragma once

#include "audit_skills/audit/AuditRequests.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace nolu {

// What has been read of one captured content.
struct AuditContentReadState {
  QString value;                      // the pieces read so far, joined
  std::optional<QString> nextCursor;  // to send for the next piece
  bool eof = false;                   // the server said the content is complete
  bool loading = false;               // a piece is being requested
  qint64 bytesRead = 0;               // UTF-8 length of value, counted piece by piece
  std::optional<qint64> totalBytes;   // as last reported
};

// How a read ended. A cancelled read (page closed, revision or target
// changed, refresh, sheet closed) is never shown.
enum class AuditReadEnd { done, cancelled, failed };

struct AuditChunkOutcome {
  AuditReadEnd end = AuditReadEnd::done;
  AuditContentReadState state;
  QString error;  // the failure's text form
};

struct AuditFullOutcome {
  AuditReadEnd end = AuditReadEnd::done;
  QString text;
  QString error;
};

// What the reader asks of its page.
class AuditReadHost {
 public:
  virtual ~AuditReadHost() = default;
  // A manifest request runs (reads wait for it to end).
  virtual bool manifestLoading() const = 0;
  virtual std::optional<QString> selectedAgentId() const = 0;
  virtual std::optional<qint64> revision() const = 0;
  virtual void showSnackNotice(const QString& text) = 0;
};

// The captured contents of one audit page, read piece by piece with
// audit_get_content_chunk. Every reply is checked (byte range, progress,
// size) before a piece is taken; one request per content runs at a time,
// shared by whoever asks; a new generation (new revision, other target,
// refresh, the page closing) ends every read of the old one quietly.
class AuditContentReader : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxPieces = 512;
  static constexpr qint64 kMaxBytes = 67'108'864;
  static constexpr qint64 kPieceBytes = 32'768;       // one more piece, from the references
  static constexpr qint64 kWholeReadBytes = 131'072;  // a whole content, for the span sheet

  AuditContentReader(AuditRequests requests, AuditReadHost& host, QString sessionId, QString msgId,
                     QObject* parent = nullptr);
  ~AuditContentReader() override;

  AuditContentReadState stateOf(const QString& contentId) const;
  int generation() const;
  bool isCurrentGeneration(int generation) const;
  // A new generation: every read state, request and count is dropped.
  void reset();

  QCoro::Task<AuditChunkOutcome> fetchContentChunk(std::optional<QString> agentId, QString contentId, int generation,
                                                   qint64 maxBytes, std::optional<qint64> revision);
  // The whole content; `cancelled` is asked before every piece.
  QCoro::Task<AuditFullOutcome> readFullContent(QString contentId, std::function<bool()> cancelled);
  // One more piece for the content references; failures go to the host's
  // snack bar.
  QCoro::Task<> loadNextChunk(QString contentId);

  // The failure text of a reply that breaks the rules.
  static QString malformedText();

 Q_SIGNALS:
  void stateChanged(const QString& contentId);

 private:
  struct Flight;
  struct Shared;

  static QCoro::Task<AuditChunkOutcome> requestContentChunk(std::shared_ptr<Shared> shared,
                                                            std::optional<QString> agentId, QString contentId,
                                                            int generation, qint64 maxBytes,
                                                            std::optional<qint64> revision);
  static QCoro::Task<AuditChunkOutcome> fetch(std::shared_ptr<Shared> shared, std::optional<QString> agentId,
                                              QString contentId, int generation, qint64 maxBytes,
                                              std::optional<qint64> revision);
  static std::optional<QString> limitsBroken(const Shared& shared, const QString& contentId,
                                             const AuditContentReadState& state);

  std::shared_ptr<Shared> shared_;
};

}  // namespace nolu
