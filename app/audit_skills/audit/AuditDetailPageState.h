#pragma once

#include "audit_skills/audit/AuditContentReader.h"
#include "audit_skills/audit/AuditContentRefsModel.h"
#include "audit_skills/audit/AuditRequests.h"
#include "audit_skills/audit/AuditSpanListModel.h"
#include "audit_skills/audit/AuditTokenChart.h"
#include "core/Liveness.h"
#include "core/json/Json.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QTimeZone>
#include <QVariantList>
#include <optional>
#include <vector>

namespace nolu {

class Clipboard;
class ImService;
class AuditContentViewer;

// The audit of one agent turn, opened from the user's message that started
// it: the agents that took part, the recording's status and statistics, the
// token chart, the paged timeline of steps, completeness flags and the
// captured contents. It reads everything over the IM link and keeps nothing
// once closed; a reply for a page that has gone is dropped.
class AuditDetailPageState : public QObject, public AuditReadHost {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the audit page's route")
  // What the body shows: "progress", "error", "selector" or "detail".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(bool loading READ manifestLoading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  // The agents to choose from: [{agentId, title, subtitle}].
  Q_PROPERTY(QVariantList targets READ targets NOTIFY changed)
  Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(int statusTone READ statusTone NOTIFY changed)
  // Chips of the summary; empty when they would read "—".
  Q_PROPERTY(QString providerText READ providerText NOTIFY changed)
  Q_PROPERTY(QString modelText READ modelText NOTIFY changed)
  Q_PROPERTY(QString turnDurationText READ turnDurationText NOTIFY spansChanged)
  Q_PROPERTY(QString startTimeText READ startTimeText NOTIFY changed)
  Q_PROPERTY(QString auditIdText READ auditIdText NOTIFY changed)
  Q_PROPERTY(bool canCopyAuditId READ canCopyAuditId NOTIFY changed)
  // Seven tiles: [{label, value, icon}].
  Q_PROPERTY(QVariantList statistics READ statistics NOTIFY changed)
  // Six rows: [{label, collected}].
  Q_PROPERTY(QVariantList quality READ quality NOTIFY changed)
  Q_PROPERTY(bool qualityComplete READ qualityComplete NOTIFY changed)
  Q_PROPERTY(nolu::AuditSpanListModel* spans READ spans CONSTANT)
  Q_PROPERTY(nolu::AuditContentRefsModel* contentRefs READ contentRefs CONSTANT)
  Q_PROPERTY(nolu::AuditTokenChartState* tokenChart READ tokenChart CONSTANT)
  Q_PROPERTY(bool spansLoading READ spansLoading NOTIFY spansChanged)
  Q_PROPERTY(bool spansLoaded READ spansLoaded NOTIFY spansChanged)
  Q_PROPERTY(bool hasMoreSpans READ hasMoreSpans NOTIFY spansChanged)

 public:
  AuditDetailPageState(ImService& im, Clipboard& clipboard, QString sessionId, QString msgId,
                       QObject* parent = nullptr);
  ~AuditDetailPageState() override;

  QString sessionId() const { return sessionId_; }
  QString msgId() const { return msgId_; }

  QString body() const;
  QString errorText() const { return errorText_.value_or(QString()); }
  QVariantList targets() const;
  bool hasResult() const { return result_.has_value(); }
  QString statusText() const;
  int statusTone() const;
  QString providerText() const;
  QString modelText() const;
  QString turnDurationText() const;
  QString startTimeText() const;
  QString auditIdText() const;
  bool canCopyAuditId() const;
  QVariantList statistics() const;
  QVariantList quality() const;
  bool qualityComplete() const;
  AuditSpanListModel* spans() { return &spanModel_; }
  AuditContentRefsModel* contentRefs() { return &contentRefs_; }
  AuditTokenChartState* tokenChart() { return &chart_; }
  AuditSpanListModel& spanModel() { return spanModel_; }
  AuditContentReader& reader() { return reader_; }
  AuditTokenChartState& chart() { return chart_; }
  bool spansLoading() const { return spansLoading_; }
  bool spansLoaded() const { return spansLoaded_; }
  bool hasMoreSpans() const { return hasMoreSpans_; }
  std::optional<qint64> revisionValue() const { return revision_; }
  void setTimeZone(const QTimeZone& zone) { zone_ = zone; }

  // AuditReadHost
  bool manifestLoading() const override { return loading_; }
  std::optional<QString> selectedAgentId() const override { return selectedAgentId_; }
  std::optional<qint64> revision() const override { return revision_; }
  void showSnackNotice(const QString& text) override;

  // The manifest (and the first span page); at creation, retry, a target
  // choice and refresh.
  QCoro::Task<> loadDetail();
  // The next span page.
  QCoro::Task<> loadSpans();
  QCoro::Task<> refreshTask();

  Q_INVOKABLE void retry() { loadDetail(); }
  Q_INVOKABLE void loadMoreSpans() { loadSpans(); }
  Q_INVOKABLE void refresh() { refreshTask(); }
  Q_INVOKABLE void selectTarget(const QString& agentId);
  Q_INVOKABLE void copyAuditId();
  Q_INVOKABLE void loadNextChunk(const QString& contentId) { reader_.loadNextChunk(contentId); }
  // The sheet of the span at `row` (of the span list), owned by the page
  // until releaseSpanSheet.
  Q_INVOKABLE nolu::AuditContentViewer* openSpanSheet(int row);
  Q_INVOKABLE void releaseSpanSheet(QObject* sheet);

 Q_SIGNALS:
  void changed();
  void spansChanged();
  void snackNotice(const QString& text);
  // The chart asked for the sheet of a step.
  void spanSheetRequested(int row);

 private:
  void resetContentState() { reader_.reset(); }
  void setLoading(bool loading);

  AuditRequests requests_;
  Clipboard& clipboard_;
  QString sessionId_;
  QString msgId_;
  std::optional<Json> result_;
  std::optional<QString> errorText_;
  bool loading_ = true;
  std::optional<qint64> revision_;
  std::vector<Json> targets_;
  std::optional<QString> selectedAgentId_;
  std::optional<QString> nextCursor_;
  bool spansLoading_ = false;
  bool spansLoaded_ = false;
  bool hasMoreSpans_ = false;
  AuditSpanListModel spanModel_;
  AuditContentReader reader_;
  AuditContentRefsModel contentRefs_;
  AuditTokenChartState chart_;
  QTimeZone zone_ = QTimeZone::systemTimeZone();
  AliveFlag alive_;
};

}  // namespace nolu
