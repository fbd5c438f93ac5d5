#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <coroutine>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

class QThreadPool;

namespace nolu {

// The profile's sign-in state: one small JSON object in `auth_session.json`
// in the profile folder. Loaded once; every read is answered from memory and
// every change rewrites the whole file. Writes run one after another on a
// private worker thread, each into "<file>.tmp" (readable by the user alone)
// that then replaces the file in one rename, so a crash or a failed write
// never leaves a half-written or missing file behind.
class ProfileLocalStore : public QObject {
  Q_OBJECT
 public:
  // A stored value: text, integer or boolean. Values of other JSON types found
  // in the file are kept as read; typed reads treat them as absent.
  using Value = std::variant<QString, qint64, bool>;

  static constexpr const char* kFileName = "auth_session.json";

  // The current profile's store, loaded from its folder on first use and kept
  // for the life of the process.
  static ProfileLocalStore& instance();
  // None when the process runs under the test harness (NOLU_TEST_HARNESS set);
  // callers then fall back to the plain preference store.
  static ProfileLocalStore* instanceUnlessTest();
  // Drops the cached instance (tests that point the support folder elsewhere).
  static void resetInstance();

  // A new store over the given file. Never fails: a missing, blank or
  // malformed file gives an empty store (malformed ones are logged).
  static std::unique_ptr<ProfileLocalStore> load(const QString& filePath);

  ~ProfileLocalStore() override;

  QString filePath() const { return filePath_; }

  std::optional<QString> getString(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;  // "true" as text is not a boolean
  std::optional<qint64> getInt(const QString& key) const;
  // `access_expires_at_ms` as an integer, or as a text of decimal digits.
  std::optional<qint64> readAccessExpiresAtMs() const;
  bool containsKey(const QString& key) const;
  // The raw value as stored (null when absent).
  nlohmann::ordered_json rawValue(const QString& key) const;

  // Changes the map and schedules a write of the whole map; the task ends when
  // that write has ended (it may queue behind earlier ones). None removes the
  // key. Write failures are logged; the value stays in memory and goes out
  // with the next write.
  QCoro::Task<> setValue(const QString& key, std::optional<Value> value);
  QCoro::Task<> remove(const QString& key);
  // Schedules a write of the current map; ends when it has ended.
  QCoro::Task<> flush();

  // Number of writes that have ended (succeeded or failed) so far.
  quint64 completedWrites() const { return completed_; }

 Q_SIGNALS:
  void writeCompleted(quint64 sequence, bool ok);

 private:
  ProfileLocalStore(QString filePath, nlohmann::ordered_json map);
  QCoro::Task<> waitForWrite(quint64 sequence);

  QString filePath_;
  nlohmann::ordered_json map_;
  std::unique_ptr<QThreadPool> writer_;
  quint64 scheduled_ = 0;
  quint64 completed_ = 0;
  // Coroutines waiting for a write, by the sequence they wait for. Resumed
  // directly when that write completes (a queued signal awaiter could resume
  // a coroutine that has already finished).
  std::multimap<quint64, std::coroutine_handle<>> writeWaiters_;
};

}  // namespace nolu
