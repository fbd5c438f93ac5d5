#include "core/media/MediaDiskCache.h"

#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"
#include "core/profile/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <vector>

namespace nolu {

namespace {

constexpr const char* kMediaIndexName = "index.json";
// Last uses since the index was written, one "<key> <ms>" line each: a hit
// adds a line instead of rewriting (and syncing) the whole index. The index
// takes them in when it is next written, and the file goes.
constexpr const char* kMediaUsesName = "index.uses";
// Past this many lines the next hit writes the index instead.
constexpr int kMaxLoggedUses = 512;

DirectMediaFetchRoute& directRoute() {
  static DirectMediaFetchRoute route;
  return route;
}

}  // namespace

// One caller's wait for a shared download.
class MediaDiskCache::Waiter {
 public:
  std::coroutine_handle<> handle;
  bool done = false;
  std::optional<QString> result;
};

struct MediaDiskCache::Fetch {
  QString url;
  QString key;
  QString host;  // lower case; the queue shares the slots out by it
  CancelToken download;
  std::vector<std::shared_ptr<Waiter>> waiters;
  bool started = false;
};

namespace {

struct MediaWaitAwaiter {
  std::shared_ptr<void> keep;
  bool* done;
  std::coroutine_handle<>* slot;
  std::optional<QString>* result;
  bool await_ready() const { return *done; }
  void await_suspend(std::coroutine_handle<> h) { *slot = h; }
  std::optional<QString> await_resume() { return *result; }
};

}  // namespace

MediaDiskCache::MediaDiskCache(QString folder, MediaCacheLimits limits, Clock& clock, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), limits_(limits), clock_(clock), route_(&directRoute()) {
  HttpClientOptions options;
  options.connectTimeoutMs = 20'000;
  options.receiveTimeoutMs = 60'000;
  http_ = std::make_unique<HttpClient>(options, this, &clock_);
  load();
}

MediaDiskCache::~MediaDiskCache() = default;

void MediaDiskCache::setFetchRoute(MediaFetchRoute* route) { route_ = route ? route : &directRoute(); }

QString MediaDiskCache::keyOf(const QString& url) const {
  return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex().left(40));
}

QString MediaDiskCache::extensionFor(const QUrl& url, const QString& fallback) {
  const QString path = url.path();
  const qsizetype slash = path.lastIndexOf(u'/');
  const QString last = path.mid(slash + 1);
  const qsizetype dot = last.lastIndexOf(u'.');
  if (dot < 0) return fallback;
  QString ext;
  for (QChar c : last.mid(dot + 1))
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) ext.append(c);
  return ext.size() >= 1 && ext.size() <= 17 ? ext.toLower() : fallback;
}

void MediaDiskCache::load() {
  index_.reserve(limits_.maxObjects + 1);
  QFile f(QDir(folder_).filePath(QLatin1String(kMediaIndexName)));
  if (!f.open(QIODevice::ReadOnly)) return;
  const Json index = Json::parse(f.readAll().toStdString(), nullptr, false);
  if (!index.is_object()) return;
  for (auto it = index.begin(); it != index.end(); ++it) {
    const Json& e = it.value();
    if (!e.is_object() || !e.contains("url") || !e.contains("file") || !e["url"].is_string() || !e["file"].is_string())
      continue;
    const QString file = QString::fromStdString(e["file"].get<std::string>());
    // Names are ours (key plus extension); anything else in the index is
    // not trusted as a path.
    if (file.contains(u'/') || file.contains(u'\\') || file.startsWith(u'.')) continue;
    if (!QFileInfo::exists(QDir(folder_).filePath(file))) continue;
    index_.insert(QString::fromStdString(it.key()), QString::fromStdString(e["url"].get<std::string>()), file,
                  e.contains("used") && e["used"].is_number_integer() ? e["used"].get<qint64>() : 0);
  }
  loadUses();
}

void MediaDiskCache::loadUses() {
  QFile f(QDir(folder_).filePath(QLatin1String(kMediaUsesName)));
  if (!f.open(QIODevice::ReadOnly)) return;
  const QByteArray all = f.readAll();
  for (const QByteArray& line : all.split('\n')) {
    if (line.isEmpty()) continue;
    ++usesLogged_;
    // A line cut short (the program stopped while writing it) is skipped.
    const qsizetype space = line.indexOf(' ');
    if (space <= 0) continue;
    bool ok = false;
    const qint64 ms = line.mid(space + 1).toLongLong(&ok);
    if (!ok) continue;
    const int at = index_.find(QString::fromLatin1(line.left(space)));
    if (at >= 0) index_.setLastUsedMs(at, std::max(index_.lastUsedMs(at), ms));
  }
}

void MediaDiskCache::save() {
  Json index = Json::object();
  for (int i = 0; i < index_.size(); ++i)
    index[index_.key(i).toString().toStdString()] = Json{{"url", index_.url(i).toString().toStdString()},
                                                         {"file", index_.file(i).toString().toStdString()},
                                                         {"used", index_.lastUsedMs(i)}};
  QString error;
  if (!ensurePrivateFolder(folder_, &error) ||
      !writePrivateFileAtomically(QDir(folder_).filePath(QLatin1String(kMediaIndexName)),
                                  QByteArray::fromStdString(index.dump()), &error)) {
    diagnosticLog(QStringLiteral("[MediaCache] index write failed: ") + error);
    return;
  }
  if (usesLogged_ > 0) {
    QFile::remove(QDir(folder_).filePath(QLatin1String(kMediaUsesName)));
    usesLogged_ = 0;
  }
}

void MediaDiskCache::recordUse(const QString& key, qint64 ms) {
  if (usesLogged_ < kMaxLoggedUses) {
    const QByteArray line = key.toLatin1() + ' ' + QByteArray::number(ms) + '\n';
    QString error;
    if (appendToPrivateFile(QDir(folder_).filePath(QLatin1String(kMediaUsesName)), line, &error)) {
      ++usesLogged_;
      return;
    }
    diagnosticLog(QStringLiteral("[MediaCache] use not recorded: ") + error);
  }
  save();
}

std::optional<QString> MediaDiskCache::cachedFilePath(const QString& url) {
  const QString key = keyOf(url);
  const int at = index_.find(key);
  if (at < 0 || index_.url(at) != url) return std::nullopt;
  const QString path = QDir(folder_).filePath(index_.file(at).toString());
  if (!QFileInfo::exists(path)) {
    index_.erase(at);
    save();
    return std::nullopt;
  }
  index_.setLastUsedMs(at, clock_.nowMs());
  recordUse(key, index_.lastUsedMs(at));
  return path;
}

QCoro::Task<std::optional<QString>> MediaDiskCache::ensureCached(QString url, CancelToken cancel, MediaNeed need) {
  if (auto hit = cachedFilePath(url)) co_return hit;
  const QUrl parsed(url);
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || (scheme != u"http" && scheme != u"https")) co_return std::nullopt;
  if (cancel.isCancelled()) co_return std::nullopt;

  const QString key = keyOf(url);
  std::shared_ptr<Fetch> fetch = fetches_.value(key);
  if (!fetch) {
    fetch = std::make_shared<Fetch>();
    fetch->url = url;
    fetch->key = key;
    fetch->host = parsed.host().toLower();
    fetches_.insert(key, fetch);
    queued_.push_back(fetch);
    if (need == MediaNeed::show && showStart_) {
      if (!showStartPending_) {
        showStartPending_ = true;
        QPointer<MediaDiskCache> self(this);
        showStart_([self] {
          if (!self) return;
          self->showStartPending_ = false;
          self->startNext();
        });
      }
    } else {
      QTimer::singleShot(0, this, [this] { startNext(); });
    }
  } else if (need == MediaNeed::now && !fetch->started) {
    // Queued for a picture on its way to the screen; the user asks now.
    QTimer::singleShot(0, this, [this] { startNext(); });
  }
  auto waiter = std::make_shared<Waiter>();
  fetch->waiters.push_back(waiter);
  std::weak_ptr<Fetch> weakFetch = fetch;
  std::weak_ptr<Waiter> weakWaiter = waiter;
  cancel.onCancel(this, [this, weakFetch, weakWaiter](const QString&) {
    auto w = weakWaiter.lock();
    if (!w || w->done) return;
    w->done = true;
    w->result.reset();
    if (auto f = weakFetch.lock()) {
      std::erase(f->waiters, w);
      if (f->waiters.empty()) {
        // A later caller starts afresh instead of joining a cancelled download.
        if (fetches_.value(f->key) == f) fetches_.remove(f->key);
        // Callers cancel from inside a frame (a list row taking another
        // message): the download's end, and the next queued download it
        // frees a slot for, come after the caller's turn.
        QTimer::singleShot(0, this,
                           [f] { f->download.cancel(QStringLiteral("Nobody waits for this download any more.")); });
      }
    }
    if (w->handle) QTimer::singleShot(0, this, [w] { w->handle.resume(); });
  });
  fetch.reset();
  MediaWaitAwaiter awaiter{waiter, &waiter->done, &waiter->handle, &waiter->result};
  std::optional<QString> result = co_await awaiter;
  co_return result;
}

void MediaDiskCache::startNext() {
  // In order of asking, skipping hosts that already have their share: a
  // host that drips its files out slowly keeps only its own slots. Each
  // start looks afresh, as a download that fails at once starts the next.
  while (running_ < limits_.maxConcurrent) {
    auto it = queued_.begin();
    while (it != queued_.end() && !(*it)->waiters.empty() && limits_.maxPerHost > 0 &&
           runningByHost_.value((*it)->host) >= limits_.maxPerHost)
      ++it;
    if (it == queued_.end()) return;
    std::shared_ptr<Fetch> next = *it;
    queued_.erase(it);
    if (next->waiters.empty()) {
      finish(next, std::nullopt);
      continue;
    }
    next->started = true;
    ++running_;
    ++runningByHost_[next->host];
    ++downloadsStarted_;
    download(next);
  }
}

void MediaDiskCache::release(const std::shared_ptr<Fetch>& fetch) {
  --running_;
  if (--runningByHost_[fetch->host] <= 0) runningByHost_.remove(fetch->host);
}

QCoro::Task<> MediaDiskCache::download(std::shared_ptr<Fetch> fetch) {
  const LivenessGuard alive = alive_.guard();
  QString error;
  if (!ensurePrivateFolder(folder_, &error)) {
    diagnosticLog(QStringLiteral("[MediaCache] folder error: ") + error);
    release(fetch);
    finish(fetch, std::nullopt);
    startNext();
    co_return;
  }
  // A file of its own per download, private, in the cache folder: a
  // download that ends early (or a cancelled one still ending while a new
  // one for the same URL runs) never leaves or clobbers a file under the
  // cached name; only a whole body is renamed into place.
  auto file = std::make_shared<QTemporaryFile>(QDir(folder_).filePath(fetch->key + QStringLiteral(".XXXXXX.part")));
  if (!file->open()) {
    release(fetch);
    finish(fetch, std::nullopt);
    startNext();
    co_return;
  }
  QCoro::Task<std::optional<QUrl>> routing = route_->fetchUrl(QUrl(fetch->url));
  const std::optional<QUrl> from = co_await std::move(routing);
  if (!alive) co_return;
  if (!from) {
    release(fetch);
    finish(fetch, std::nullopt);
    startNext();
    co_return;
  }
  HttpRequest request = HttpRequest::get(from->toString(QUrl::FullyEncoded));
  request.responseType = ResponseType::Stream;
  request.cancel = fetch->download;
  const qint64 cap = limits_.maxObjectBytes;
  CancelToken token = fetch->download;
  // Bytes are counted as they arrive and the body is cut one byte past the
  // cap (a declared length over it before the body): a sender's endless body
  // costs the cap and what the network buffered, never more. Only a body
  // within the cap is written, and only a written file is ever decoded.
  request.readBufferBytes = kReadBufferBytes;
  request.maxBodyBytes = cap;
  auto received = std::make_shared<qint64>(0);
  request.onChunk = [file, cap, received](const QByteArray& chunk) {
    *received += chunk.size();
    if (*received <= cap) file->write(chunk);
  };
  std::unique_ptr<Timer> deadline;
  if (limits_.downloadTimeoutMs > 0) {
    deadline = clock_.createTimer();
    deadline->setSingleShot(true);
    connect(deadline.get(), &Timer::timeout, this,
            [token] { token.cancel(QStringLiteral("The download took too long.")); });
    deadline->start(limits_.downloadTimeoutMs);
  }
  const HttpResult result = co_await http_->send(std::move(request));
  if (!alive) co_return;
  const bool written = file->flush();
  deadline.reset();
  largestDownloadBytes_ = std::max(largestDownloadBytes_, *received);
  release(fetch);
  if (!result.ok() || !written || file->error() != QFileDevice::NoError) {
    finish(fetch, std::nullopt);
    startNext();
    co_return;
  }
  const QString name = fetch->key + u'.' + extensionFor(QUrl(fetch->url), QStringLiteral("bin"));
  const QString target = QDir(folder_).filePath(name);
  QFile::remove(target);
  if (!file->rename(target)) {
    finish(fetch, std::nullopt);
    startNext();
    co_return;
  }
  file->setAutoRemove(false);
  file->close();
  makeFilePrivate(target);
  index_.insert(fetch->key, fetch->url, name, clock_.nowMs());
  cleanUp();
  finish(fetch, target);
  startNext();
}

void MediaDiskCache::finish(const std::shared_ptr<Fetch>& fetch, std::optional<QString> path) {
  if (fetches_.value(fetch->key) == fetch) fetches_.remove(fetch->key);
  const std::vector<std::shared_ptr<Waiter>> waiters = std::move(fetch->waiters);
  fetch->waiters.clear();
  for (const auto& w : waiters) {
    if (w->done) continue;
    w->done = true;
    w->result = path;
    if (w->handle) QTimer::singleShot(0, this, [w] { w->handle.resume(); });
  }
}

void MediaDiskCache::cleanUp() {
  const qint64 now = clock_.nowMs();
  for (int i = index_.size() - 1; i >= 0; --i) {
    if (now - index_.lastUsedMs(i) <= limits_.stalePeriodMs) continue;
    QFile::remove(QDir(folder_).filePath(index_.file(i).toString()));
    index_.erase(i);
  }
  if (index_.size() > limits_.maxObjects) {
    std::vector<std::pair<qint64, QString>> byUse;
    byUse.reserve(std::size_t(index_.size()));
    for (int i = 0; i < index_.size(); ++i) byUse.push_back({index_.lastUsedMs(i), index_.key(i).toString()});
    std::sort(byUse.begin(), byUse.end());
    const std::size_t drop = byUse.size() - std::size_t(limits_.maxObjects);
    for (std::size_t i = 0; i < drop; ++i) {
      const int at = index_.find(byUse[i].second);
      if (at < 0) continue;
      QFile::remove(QDir(folder_).filePath(index_.file(at).toString()));
      index_.erase(at);
    }
  }
  save();
}

void MediaDiskCache::remove(const QString& url) {
  const int at = index_.find(keyOf(url));
  if (at < 0) return;
  QFile::remove(QDir(folder_).filePath(index_.file(at).toString()));
  index_.erase(at);
  save();
}

void MediaDiskCache::clear() {
  for (int i = 0; i < index_.size(); ++i) QFile::remove(QDir(folder_).filePath(index_.file(i).toString()));
  index_.clear();
  save();
}

}  // namespace nolu
