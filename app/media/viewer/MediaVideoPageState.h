#pragma once

#include "core/http/HttpTypes.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>

namespace nolu {

// The start of a video page (MediaVideoPage.qml), resolved once, when the
// page is made: the video's local copy in the chat media cache when it is
// there; else, for a tailnet host's video, the loopback media proxy's address
// to stream from while the cache fills beside it (the next opening plays from
// disk); else the copy, downloaded first (a spinner shows meanwhile). A page
// closed meanwhile changes nothing.
class MediaVideoPageState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
  Q_PROPERTY(bool resolved READ resolved NOTIFY resolvedChanged)
  // The local copy; empty when it could not be had (the player shows its failure).
  Q_PROPERTY(QString cachedPath READ cachedPath NOTIFY resolvedChanged)
  // The proxy address the player streams from; empty unless it streams.
  Q_PROPERTY(QString streamUrl READ streamUrl NOTIFY resolvedChanged)

 public:
  explicit MediaVideoPageState(QObject* parent = nullptr);
  ~MediaVideoPageState() override;

  QString url() const { return url_; }
  void setUrl(const QString& url);
  bool resolved() const { return resolved_; }
  QString cachedPath() const { return cachedPath_; }
  QString streamUrl() const { return streamUrl_; }

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void urlChanged();
  void resolvedChanged();

 private:
  QCoro::Task<> resolve(QString url);
  QString url_;
  bool started_ = false;
  bool resolved_ = false;
  QString cachedPath_;
  QString streamUrl_;
  CancelToken cancel_;
};

// The swipe viewer's pages (MediaSwipeViewer.qml): which page shows what,
// the page on screen, and whether paging is locked (while the picture on
// screen is zoomed).
class MediaSwipeViewerState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // [{url, name, kind}]
  Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
  Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
  Q_PROPERTY(bool isPageLocked READ isPageLocked NOTIFY lockedChanged)
  // "2/5"; empty with fewer than two items.
  Q_PROPERTY(QString counterText READ counterText NOTIFY currentIndexChanged)

 public:
  explicit MediaSwipeViewerState(QObject* parent = nullptr) : QObject(parent) {}

  QVariantList items() const { return items_; }
  void setItems(const QVariantList& items);
  int currentIndex() const { return currentIndex_; }
  bool isPageLocked() const { return locked_; }
  QString counterText() const;

  // "image", "video" or "empty" (a black page): a picture or a video needs
  // a web address.
  Q_INVOKABLE QString pageKind(int index) const;
  Q_INVOKABLE QString urlAt(int index) const;
  Q_INVOKABLE QString nameAt(int index) const;
  // Sets the first page (before the view shows).
  Q_INVOKABLE void start(int index);
  // The view moved to a page: it is current and unlocked.
  Q_INVOKABLE void pageChanged(int index);
  // A page's zoom says it is (not) zoomed; only the current page counts.
  Q_INVOKABLE void lockChanged(int index, bool locked);
  // The keys' and buttons' paging: the index to move to, or -1 while
  // locked or at the end.
  Q_INVOKABLE int nextIndex() const;
  Q_INVOKABLE int previousIndex() const;

 Q_SIGNALS:
  void itemsChanged();
  void currentIndexChanged();
  void lockedChanged();

 private:
  QVariantList items_;
  int currentIndex_ = 0;
  bool locked_ = false;
};

}  // namespace nolu
