#pragma once

#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/wiring/Callback.h"
#include "settings/storage/FolderSizeCounter.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace nolu {

// The local store's counts the page shows.
struct StorageCounts {
  qint64 sessions = 0;
  qint64 messages = 0;
  qint64 users = 0;
};

// What clearing the local data did: a failure midway says how far it came.
struct LocalClearReport {
  bool tablesDropped = false;
  bool reloaded = false;
  QString error;
};

struct StorageDeps {
  Callback<QCoro::Task<StorageCounts>()> countRows;
  // The local store's active user (the one whose database is open).
  Callback<QCoro::Task<std::optional<QString>>()> activeUserId;
  // The folders whose files the page counts (the user's cached pictures and
  // the chat media).
  Callback<QStringList()> cacheFolders;
  // Empties the user's cached pictures and forgets their cache.
  Callback<void(const QString& userId)> clearUserImageCache;
  // Drops and recreates the tables; false (with the reason) when it failed and
  // nothing was removed.
  Callback<QCoro::Task<std::optional<QString>>()> dropLocalTables;
  // The IM service: reset, the namespace of the user again, reload from the
  // server, and the link back up.
  Callback<QCoro::Task<>()> resetIm;
  Callback<QCoro::Task<>(QString userId)> switchNamespace;
  Callback<QCoro::Task<>()> reloadIm;
  Callback<void()> reconnectIm;
  // The friend and agent services, when registered: reset, then load again.
  Callback<QCoro::Task<>()> reloadFriends;
  Callback<QCoro::Task<>()> reloadAgents;
  Callback<QCoro::Task<bool>(QString title, QString message)> confirm;
  Callback<void(const QString& text, bool error)> toast;
};

// The storage page: the local store's counts and the size of the cached
// media (counted on a worker), and the two clearing actions.
class StoragePageController : public QObject, public Lifecycle {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the route binding")
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  Q_PROPERTY(double sessions READ sessions NOTIFY stateChanged)
  Q_PROPERTY(double messages READ messages NOTIFY stateChanged)
  Q_PROPERTY(double users READ users NOTIFY stateChanged)
  Q_PROPERTY(bool countingCache READ countingCache NOTIFY stateChanged)
  Q_PROPERTY(QString cacheSizeText READ cacheSizeText NOTIFY stateChanged)
  Q_PROPERTY(qint64 cacheBytes READ cacheBytes NOTIFY stateChanged)

 public:
  explicit StoragePageController(StorageDeps deps, QObject* parent = nullptr);

  void onInit() override { loadStorageCounts(); }

  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  double sessions() const { return static_cast<double>(counts_.sessions); }
  double messages() const { return static_cast<double>(counts_.messages); }
  double users() const { return static_cast<double>(counts_.users); }
  bool countingCache() const { return counter_.running(); }
  qint64 cacheBytes() const { return cacheBytes_; }
  QString cacheSizeText() const { return formatByteSize(cacheBytes_); }

  QCoro::Task<> loadStorageCounts();
  void countCache();
  Q_INVOKABLE void clearImages() { runClearImages(); }
  Q_INVOKABLE void clearLocal() { runClearLocal(); }
  QCoro::Task<bool> runClearImages();
  QCoro::Task<std::optional<LocalClearReport>> runClearLocal();
  // The clearing itself, after the confirmation.
  QCoro::Task<LocalClearReport> clearLocalData();

 Q_SIGNALS:
  void stateChanged();

 private:
  void setBusy(bool busy);

  StorageDeps deps_;
  StorageCounts counts_;
  bool loading_ = true;
  bool busy_ = false;
  qint64 cacheBytes_ = 0;
  FolderSizeCounter counter_;
  AliveFlag alive_;
};

}  // namespace nolu
