/*
 * Answers reads from a JSON object in memory and mirrors that object to a file. A change goes
 * through setValue, which edits the map and calls flush; flush numbers a snapshot of the text and
 * hands it to a one-thread pool. The worker posts its result back to the store's thread, which
 * records the number as completed and resumes the coroutines waiting for it. The map, counters and
 * waiters have no lock, so callers must be on the store's thread, and that thread needs a running
 * event loop for writes to be reported.
 */
#include "auth/ProfileLocalStore.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonText.h"
#include "core/profile/AppProfile.h"
#include "core/profile/PrivateFiles.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace nolu {
namespace {

using json = nlohmann::ordered_json;

// Holds the owning pointer in a function-local static, so it is created on first use and shared by
// instance() and resetInstance().
std::unique_ptr<ProfileLocalStore>& cachedInstance() {
  static std::unique_ptr<ProfileLocalStore> store;
  return store;
}

QString fromStd(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string utf8Std(const QString& s) { return s.toUtf8().toStdString(); }

// Writes through a temporary file with a random name (created exclusively,
// private to the user, never through a link), forced to disk and renamed
// over the target in one step: the old content stays intact until the new
// one is complete, and on any failure the target is left alone.
bool writeReplacing(const QString& path, const QByteArray& bytes, QString* error) {
  return writePrivateFileAtomically(path, bytes, error);
}

}  // namespace

ProfileLocalStore& ProfileLocalStore::instance() {
  // A reference to the cached pointer itself, so the assignment below fills the cache. The profile
  // directory is asked for only then; a later change of directory has no effect until
  // resetInstance().
  auto& store = cachedInstance();
  if (!store) {
    const QString dir = AppProfile::currentProfileDirectory();
    store = load(QDir(dir).filePath(QString::fromLatin1(kFileName)));
  }
  return *store;
}

ProfileLocalStore* ProfileLocalStore::instanceUnlessTest() {
  if (qEnvironmentVariableIsSet("NOLU_TEST_HARNESS")) return nullptr;
  return &instance();
}

// Waits for pending writes through the destructor. Pointers handed out earlier, including those
// inside ProfileKeyValueStore copies, must not be used afterwards.
void ProfileLocalStore::resetInstance() { cachedInstance().reset(); }

std::unique_ptr<ProfileLocalStore> ProfileLocalStore::load(const QString& filePath) {
  // Stays an empty object on every failure below, so the constructor always receives an object
  // that can be indexed by key.
  json map = json::object();
  QFile file(filePath);
  if (!isPlainFileOrMissing(filePath)) {
    // A link planted where the session belongs: neither read nor written.
    diagnosticLog(QStringLiteral("⚠️ ProfileLocalStore load failed, start empty: not a plain file"));
  } else if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly)) {
      diagnosticLog(QStringLiteral("⚠️ ProfileLocalStore load failed, start empty: ") + file.errorString());
    } else {
      const QByteArray text = file.readAll().trimmed();
      if (!text.isEmpty()) {
        // Logged without the parser's text: it would quote the tokens.
        if (std::optional<json> decoded = parseJson(text, u"auth_session.json")) {
          // An array or a bare number is valid JSON but has no keys, so it leaves the map empty.
          if (decoded->is_object()) map = std::move(*decoded);
        } else {
          diagnosticLog(QStringLiteral("⚠️ ProfileLocalStore load failed, start empty: not a JSON text"));
        }
      }
    }
  }
  return std::unique_ptr<ProfileLocalStore>(new ProfileLocalStore(filePath, std::move(map)));
}

ProfileLocalStore::ProfileLocalStore(QString filePath, nlohmann::ordered_json map)
    : filePath_(std::move(filePath)), map_(std::move(map)), writer_(std::make_unique<QThreadPool>()) {
  writer_->setMaxThreadCount(1);  // one write at a time, in the order scheduled
}

// Running and queued writes must end first: each worker task posts its result to this object, and
// the last changes still have to reach the file.
ProfileLocalStore::~ProfileLocalStore() { writer_->waitForDone(); }

nlohmann::ordered_json ProfileLocalStore::rawValue(const QString& key) const {
  auto it = map_.find(utf8Std(key));
  // A stored null and a missing key look the same here; containsKey tells them apart.
  return it == map_.end() ? json() : *it;
}

std::optional<QString> ProfileLocalStore::getString(const QString& key) const {
  auto it = map_.find(utf8Std(key));
  if (it == map_.end() || !it->is_string()) return std::nullopt;
  return fromStd(it->get_ref<const std::string&>());
}

std::optional<bool> ProfileLocalStore::getBool(const QString& key) const {
  auto it = map_.find(utf8Std(key));
  if (it == map_.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<qint64> ProfileLocalStore::getInt(const QString& key) const {
  auto it = map_.find(utf8Std(key));
  if (it == map_.end()) return std::nullopt;
  // The unsigned case comes first because is_number_integer is also true for unsigned values. A
  // number above 9223372036854775807 gives none instead of wrapping to a negative one.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

std::optional<qint64> ProfileLocalStore::readAccessExpiresAtMs() const {
  static const QString key = QStringLiteral("access_expires_at_ms");
  if (auto v = getInt(key)) return v;
  if (auto text = getString(key)) {
    bool ok = false;
    // " 1700000000000 " is trimmed and parsed, while "12a" leaves ok false and the time counts as
    // absent.
    const qint64 v = text->trimmed().toLongLong(&ok, 10);
    if (ok) return v;
  }
  return std::nullopt;
}

bool ProfileLocalStore::containsKey(const QString& key) const { return map_.contains(utf8Std(key)); }

// A QCoro task starts running at the call, so the key is read and the map changed before the first
// suspension. A read right after the call sees the new value even if the write has not ended.
QCoro::Task<> ProfileLocalStore::setValue(const QString& key, std::optional<Value> value) {
  const std::string k = utf8Std(key);
  if (!value) {
    map_.erase(k);
  } else {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // Text is stored as a UTF-8 std::string, the form getString reads back; integers and
          // booleans keep their own JSON type, which the typed reads check.
          if constexpr (std::is_same_v<T, QString>) {
            map_[k] = utf8Std(v);
          } else {
            map_[k] = v;
          }
        },
        *value);
  }
  co_await flush();
}

QCoro::Task<> ProfileLocalStore::remove(const QString& key) { return setValue(key, std::nullopt); }

QCoro::Task<> ProfileLocalStore::flush() {
  // The text is taken now, so the write carries the state right after the
  // change that scheduled it, whatever changes follow before it runs.
  const QByteArray text = QByteArray::fromStdString(map_.dump(-1, ' ', false, json::error_handler_t::replace));
  // Numbers start at 1 while completed_ starts at 0, so the first write is not taken for an ended
  // one.
  const quint64 sequence = ++scheduled_;
  const QString path = filePath_;
  // The task works on copies of the path, text and number, so the worker thread never touches the
  // map or the counters.
  writer_->start([this, path, text, sequence] {
    QString error;
    const bool ok = writeReplacing(path, text, &error);
    // The queued call runs on the store's thread. One worker posts the results in write order, so
    // completed_ only grows.
    QMetaObject::invokeMethod(
        this,
        [this, sequence, ok, error] {
          if (!ok) diagnosticLog(QStringLiteral("⚠️ ProfileLocalStore flush failed: ") + error);
          completed_ = sequence;
          Q_EMIT writeCompleted(sequence, ok);
          // Take the waiters first: a resumed coroutine may schedule more.
          std::vector<std::coroutine_handle<>> ready;
          // The multimap is sorted by number, so the loop can stop at the first later one: with
          // waiters for 3 and 4 and write 3 just ended, only the first is taken.
          while (!writeWaiters_.empty() && writeWaiters_.begin()->first <= sequence) {
            ready.push_back(writeWaiters_.begin()->second);
            writeWaiters_.erase(writeWaiters_.begin());
          }
          for (auto handle : ready) handle.resume();
        },
        Qt::QueuedConnection);
  });
  co_await waitForWrite(sequence);
}

QCoro::Task<> ProfileLocalStore::waitForWrite(quint64 sequence) {
  struct WriteDone {
    ProfileLocalStore* store;
    quint64 sequence;
    // Skips the suspension when the write has already ended. A failed write counts as ended too,
    // so a waiter is not held up by an error.
    bool await_ready() const noexcept { return store->completed_ >= sequence; }
    void await_suspend(std::coroutine_handle<> handle) { store->writeWaiters_.emplace(sequence, handle); }
    void await_resume() const noexcept {}
  };
  WriteDone done{this, sequence};
  co_await done;
}

}  // namespace nolu
