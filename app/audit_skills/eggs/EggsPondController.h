#pragma once

#include "audit_skills/eggs/EggInstall.h"
#include "audit_skills/eggs/EggMarketService.h"
#include "core/Liveness.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QVariantList>

namespace nolu {

class ToastService;

// An egg's colour: "#" and 6 (red, green, blue) or 8 (alpha first) hex
// digits; none for any other text.
std::optional<QColor> parseEggColor(const QString& text);

// The eggs pond tab: the market's hot eggs and a search, each loaded page
// by page (20 and 30 a page) as the list nears its end. Failures show as
// error toasts and keep what the lists had.
class EggsPondController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the home shell")
  // The shown list's eggs: [{id, name, description, color, emoji, vibe,
  // version, installCount}].
  Q_PROPERTY(QVariantList eggs READ eggs NOTIFY changed)
  Q_PROPERTY(QString query READ query NOTIFY changed)
  Q_PROPERTY(bool searching READ searching NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
  Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
  Q_PROPERTY(bool started READ started NOTIFY changed)
  Q_PROPERTY(bool installing READ installing NOTIFY changed)

 public:
  EggsPondController(EggMarketService& market, ToastService& toasts, EggInstallHost& installHost,
                     QObject* parent = nullptr);
  ~EggsPondController() override;

  QVariantList eggs() const;
  QString query() const { return query_; }
  bool searching() const { return searching_; }
  bool loading() const { return loading_; }
  bool loadingMore() const { return loadingMore_; }
  bool hasMore() const { return searching_ ? searchHasMore_ : hotHasMore_; }
  bool started() const { return started_; }
  bool installing() const { return installing_; }
  const std::vector<EggItem>& hotEggs() const { return hot_; }
  const std::vector<EggItem>& searchResults() const { return results_; }
  qint64 hotPage() const { return hotPage_; }

  // The first load, once (the tab's first showing).
  Q_INVOKABLE void start();
  Q_INVOKABLE void refresh() { refreshTask(); }
  Q_INVOKABLE void loadMore() { loadMoreTask(); }
  Q_INVOKABLE void submitSearch(const QString& text) { submitSearchTask(text); }
  Q_INVOKABLE void clearSearch();
  // The agents the shown egg at `row` can go to: [{id, label, skill}].
  Q_INVOKABLE QVariantList candidatesFor(int row) const;
  // Installs the shown egg at `row` with one of its candidates: into it as
  // skills, or hatched by it as a new agent; then opens the chat in which
  // the executor reports.
  Q_INVOKABLE void install(int row, const QString& agentId) { installTask(row, agentId); }
  QCoro::Task<> installTask(int row, QString agentId);

  QCoro::Task<> refreshTask();
  QCoro::Task<> loadMoreTask();
  QCoro::Task<> submitSearchTask(QString text);

 Q_SIGNALS:
  void changed();
  // The list should show its start (a new search, a cleared one).
  void jumpToStart();

 private:
  // Both let their failure pass to the caller: the message, none on success.
  QCoro::Task<std::optional<QString>> loadHot(bool reset);
  QCoro::Task<std::optional<QString>> search(QString query, bool reset);
  void fail(const QString& message);

  EggMarketService& market_;
  ToastService& toasts_;
  EggInstallHost& installHost_;
  bool installing_ = false;
  int installSerial_ = 0;
  std::vector<EggItem> hot_, results_;
  QString query_;
  bool searching_ = false, loading_ = false, loadingMore_ = false, started_ = false;
  bool hotHasMore_ = true, searchHasMore_ = false;
  qint64 hotPage_ = 0, searchPage_ = 0;
  AliveFlag alive_;
};

}  // namespace nolu
