/*
 * Finds out what a video page can play and keeps the position of the swipe viewer. resolve() tries
 * the cached copy, then the proxy stream, then a download, and announces the outcome with
 * resolvedChanged() if the page still exists. The viewer reads its items as maps with url, name
 * and kind, and its index and lock follow what is reported through pageChanged() and
 * lockChanged().
 */
#include "media/viewer/MediaVideoPageState.h"

#include "core/DiagnosticLog.h"
#include "media/MediaViews.h"
#include "media/player/LocalMediaFile.h"

#include <QPointer>
#include <QVariantMap>

namespace nolu {

MediaVideoPageState::MediaVideoPageState(QObject* parent) : QObject(parent) {}

MediaVideoPageState::~MediaVideoPageState() { cancel_.cancel(); }

void MediaVideoPageState::setUrl(const QString& url) {
  if (url == url_) return;
  // A change after componentComplete() does not resolve again; resolve() works on the address it
  // was given then.
  url_ = url;
  Q_EMIT urlChanged();
}

void MediaVideoPageState::componentComplete() {
  if (started_) return;
  started_ = true;
  resolve(url_.trimmed());
}

QCoro::Task<> MediaVideoPageState::resolve(QString url) {
  QPointer<MediaVideoPageState> self(this);
  std::optional<QString> file;
  if (MediaViews::isWebUrl(url)) {
    file = cachedMediaFile(url);
    if (!file) {
      const std::optional<QUrl> stream = co_await streamedMediaUrl(url);
      if (!self) co_return;
      if (stream) {
        streamUrl_ = stream->toString(QUrl::FullyEncoded);
        resolved_ = true;
        Q_EMIT resolvedChanged();
        prefetchMediaFile(url);
        co_return;
      }
      file = co_await localMediaFile(url, cancel_);
      if (!self) co_return;
    }
  }
  // Also reached for an address that is not a web one, where no lookup was tried.
  if (!file) diagnosticLog(QStringLiteral("[MediaVideoPage][resolve] no local copy of ") + url);
  cachedPath_ = file.value_or(QString());
  resolved_ = true;
  Q_EMIT resolvedChanged();
}

void MediaSwipeViewerState::setItems(const QVariantList& items) {
  items_ = items;
  // Keeps the index inside a shorter list: index 4 with three items becomes 2, and an empty list
  // gives 0.
  if (currentIndex_ >= items_.size()) currentIndex_ = std::max(0, int(items_.size()) - 1);
  Q_EMIT itemsChanged();
  Q_EMIT currentIndexChanged();
}

QString MediaSwipeViewerState::counterText() const {
  if (items_.size() < 2) return {};
  return QString::number(currentIndex_ + 1) + u'/' + QString::number(items_.size());
}

QString MediaSwipeViewerState::urlAt(int index) const {
  if (index < 0 || index >= items_.size()) return {};
  return items_.at(index).toMap().value(QStringLiteral("url")).toString().trimmed();
}

QString MediaSwipeViewerState::nameAt(int index) const {
  if (index < 0 || index >= items_.size()) return {};
  return items_.at(index).toMap().value(QStringLiteral("name")).toString();
}

QString MediaSwipeViewerState::pageKind(int index) const {
  if (index < 0 || index >= items_.size()) return QStringLiteral("empty");
  const QString kind = items_.at(index).toMap().value(QStringLiteral("kind")).toString();
  if (!MediaViews::isWebUrl(urlAt(index))) return QStringLiteral("empty");
  // Any kind other than image, even a missing one, is treated as video.
  return kind == QLatin1String("image") ? QStringLiteral("image") : QStringLiteral("video");
}

void MediaSwipeViewerState::start(int index) {
  // The empty list is handled apart because its upper bound would be -1, and std::clamp must not
  // get a bound below the lower one.
  currentIndex_ = items_.isEmpty() ? 0 : std::clamp(index, 0, int(items_.size()) - 1);
  Q_EMIT currentIndexChanged();
}

void MediaSwipeViewerState::pageChanged(int index) {
  if (index < 0 || index >= items_.size()) return;
  if (index != currentIndex_) {
    currentIndex_ = index;
    Q_EMIT currentIndexChanged();
  }
  // A lock belongs to the page that set it, so a page report clears it, even when the index stayed
  // the same.
  if (locked_) {
    locked_ = false;
    Q_EMIT lockedChanged();
  }
}

void MediaSwipeViewerState::lockChanged(int index, bool locked) {
  // Reports from other pages are ignored, so a neighbour cannot lock or unlock the current page.
  if (index != currentIndex_ || locked == locked_) return;
  locked_ = locked;
  Q_EMIT lockedChanged();
}

int MediaSwipeViewerState::nextIndex() const {
  // -1 means there is nowhere to go: the viewer is locked or at the end, as with index 2 of three
  // items.
  return !locked_ && currentIndex_ + 1 < items_.size() ? currentIndex_ + 1 : -1;
}

int MediaSwipeViewerState::previousIndex() const { return !locked_ && currentIndex_ > 0 ? currentIndex_ - 1 : -1; }

}  // namespace nolu
