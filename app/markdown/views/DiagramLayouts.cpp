/*
 * Turns diagram source into scenes and scenes into images, and caches both. drawing() answers
 * short sources on the spot and hands long ones to the thread pool; scenes made there are marked
 * heavy, which later sends picture() to the pool as well. Worker results come back as queued
 * calls, so the caches and the sets of running jobs are touched on the object's own thread without
 * a lock, while the job count is shared under a mutex. A caller that got null or a merely near
 * picture asks again after laidOut or painted.
 */
#include "markdown/views/DiagramLayouts.h"

#include "mermaid/parser/MermaidParser.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QThreadPool>
#include <QWaitCondition>
#include <cmath>

namespace nolu {

namespace {

// Runs on the caller's thread or on a worker, so it uses nothing of DiagramLayouts. A source that
// cannot be drawn gives a drawing with a null scene, not a null pointer, which in drawing() means
// still pending.
std::shared_ptr<const DiagramDrawing> layOutDiagram(const QString& code, const MermaidBlockLook& look) {
  const auto view = mermaidDiagramViewFor(parseMermaid(code), look);
  return std::make_shared<const DiagramDrawing>(DiagramDrawing{view.scene, view.tooLarge});
}

std::shared_ptr<const DiagramPicture> paintDiagram(const MermaidDiagramScene& scene, qreal scale, qreal ratio,
                                                   const QRectF& region, const QColor& background) {
  auto picture = std::make_shared<DiagramPicture>();
  picture->region = region;
  picture->scale = scale;
  picture->ratio = ratio;
  // Rounded up so that no edge is cut, and at least 1 so that an empty region still has an image:
  // 100.5 units at scale 1.5 and ratio 2 are 301.5, hence 302 pixels.
  const QSize pixels(std::max(1, int(std::ceil(region.width() * scale * ratio))),
                     std::max(1, int(std::ceil(region.height() * scale * ratio))));
  picture->image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  picture->image.setDevicePixelRatio(ratio);
  // On the surface the drawing stands on, so its text blends as it would.
  picture->image.fill(background.isValid() ? background : QColor(Qt::transparent));
  {
    QPainter painter(&picture->image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The image's device pixel ratio already covers `ratio`, so only `scale` is applied. The shift
    // follows it and is therefore in content units.
    painter.scale(scale, scale);
    painter.translate(-region.topLeft());
    PainterDiagramCanvas canvas(painter);
    scene.paint(canvas);
  }
  return picture;
}

// Names a paint job while it runs. Scales 1.2496 and 1.2504 both round to 1250 and share a job.
// The address can stand for the scene because the job holds the scene until its key is removed.
QString pictureKey(const MermaidDiagramScene* scene, qreal scale, qreal ratio, const QRectF& region) {
  return QStringLiteral("%1|%2|%3|%4,%5,%6,%7")
      .arg(quintptr(scene))
      .arg(qRound(scale * 1000))
      .arg(qRound(ratio * 100))
      .arg(qRound(region.x()))
      .arg(qRound(region.y()))
      .arg(qRound(region.width()))
      .arg(qRound(region.height()));
}

// Zoomable kinds show at most this high; the others take their own height
// (a guess before they are laid out).
qreal expectedHeightOf(ChatMermaidDiagramKind kind) {
  switch (kind) {
    case ChatMermaidDiagramKind::flowchart:
    case ChatMermaidDiagramKind::state:
      return 360;
    case ChatMermaidDiagramKind::er:
      return 380;
    case ChatMermaidDiagramKind::gitGraph:
      return 400;
    case ChatMermaidDiagramKind::sequence:
    case ChatMermaidDiagramKind::classDiagram:
    case ChatMermaidDiagramKind::gantt:
    case ChatMermaidDiagramKind::mindmap:
      return 420;
    default:
      return 320;
  }
}

}  // namespace

// Shared with each worker closure: the last job still unlocks the mutex after its count has let
// the destructor go on, so this must be able to outlive the service.
struct DiagramLayouts::Jobs {
  QMutex mutex;
  QWaitCondition done;
  int running = 0;
};

DiagramLayouts::DiagramLayouts(QThreadPool& workers, QObject* parent)
    : QObject(parent), workers_(workers), jobs_(std::make_shared<Jobs>()) {}

// Results already queued find `alive_` false. The wait keeps the object in place for jobs that
// have yet to post to it.
DiagramLayouts::~DiagramLayouts() {
  *alive_ = false;
  QMutexLocker lock(&jobs_->mutex);
  while (jobs_->running > 0) jobs_->done.wait(&jobs_->mutex);
}

void DiagramLayouts::runJob(std::function<void()> job) {
  {
    QMutexLocker lock(&jobs_->mutex);
    ++jobs_->running;
  }
  // The count was raised before the start, so a wait begun right after sees the job. It falls
  // after job() has returned, when the result is already posted.
  workers_.start([jobs = jobs_, job = std::move(job)] {
    job();
    QMutexLocker lock(&jobs->mutex);
    --jobs->running;
    jobs->done.wakeAll();
  });
}

QString DiagramLayouts::keyOf(const QString& code, const MermaidBlockLook& look) {
  // The zero character keeps the end of the code apart from the fields of the look.
  return code + QChar(0) +
         QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
             .arg(look.baseFont.toString())
             .arg(look.baseSize.value_or(-1))
             .arg(look.baseColor ? look.baseColor->name(QColor::HexArgb) : QString())
             .arg(look.surfaceColor.name(QColor::HexArgb))
             .arg(look.availableWidth)
             .arg(look.scale)
             .arg(look.baseFont.pixelSize())
             .arg(look.baseFont.weight());
}

// Replaces an entry of the same key and puts the new one at the recent end; the front is dropped
// past the limit.
void DiagramLayouts::keepDrawing(const QString& key, std::shared_ptr<const DiagramDrawing> drawing, qreal height) {
  for (auto it = drawings_.begin(); it != drawings_.end(); ++it) {
    if (it->first == key) {
      drawings_.erase(it);
      break;
    }
  }
  drawings_.push_back({key, std::move(drawing)});
  while (int(drawings_.size()) > kDiagramDrawingCacheSize) drawings_.pop_front();
  // Heights outlive their drawings, so a drawing dropped from the cache still reserves its exact
  // room. Zero means there was no scene to measure.
  if (height > 0) {
    if (heights_.size() > 4096) heights_.clear();
    heights_.insert(key, height);
  }
}

std::shared_ptr<const DiagramDrawing> DiagramLayouts::drawing(const QString& code, const MermaidBlockLook& look) {
  const QString key = keyOf(code, look);
  for (auto it = drawings_.begin(); it != drawings_.end(); ++it) {
    if (it->first != key) continue;
    auto found = it->second;
    // Moved to the recent end, so that the front stays the least recently used.
    drawings_.splice(drawings_.end(), drawings_, it);
    return found;
  }
  if (code.size() <= kLightDiagramChars) {
    auto made = layOutDiagram(code, look);
    keepDrawing(key, made, made->scene ? made->scene->viewHeight() : 0);
    return made;
  }
  bool refused = false;
  // Called for `refused`, not for the height. The refusal is kept as a drawing, so the next call
  // finds it without parsing again.
  expectedHeight(code, look, &refused);
  if (refused) {
    auto none = std::make_shared<const DiagramDrawing>(DiagramDrawing{nullptr, true});
    keepDrawing(key, none, 0);
    return none;
  }
  if (layingOut_.contains(key)) return nullptr;
  layingOut_.insert(key);
  runJob([this, alive = alive_, key, code, look] {
    auto made = layOutDiagram(code, look);
    QMetaObject::invokeMethod(
        this,
        [this, alive, key, made] {
          if (!*alive) return;
          layingOut_.remove(key);
          if (made->scene) {
            // Marked heavy before laidOut is emitted, since a listener may ask for a picture at
            // once and would otherwise paint it on this thread.
            Pictures& p = pictures_[made->scene.get()];
            p = Pictures{made->scene, {}, true};
          }
          keepDrawing(key, made, made->scene ? made->scene->viewHeight() : 0);
          emit laidOut(key);
        },
        Qt::QueuedConnection);
  });
  return nullptr;
}

qreal DiagramLayouts::expectedHeight(const QString& code, const MermaidBlockLook& look, bool* refused) {
  if (refused) *refused = false;
  const auto known = heights_.constFind(keyOf(code, look));
  if (known != heights_.cend()) return *known;
  const auto parsed = parseMermaid(code);
  if (!parsed.diagram) return expectedHeightOf(ChatMermaidDiagramKind::block);
  if (refused && mermaidDiagramRefusedUnlaidOut(parsed, look)) *refused = true;
  return expectedHeightOf(parsed.diagram->kind());
}

std::shared_ptr<const DiagramPicture> DiagramLayouts::picture(const std::shared_ptr<const MermaidDiagramScene>& scene,
                                                              qreal scale, qreal ratio, const QRectF& visible,
                                                              const QColor& background) {
  if (!scene || scale <= 0 || ratio <= 0) return nullptr;
  const MermaidDiagramScene* key = scene.get();
  Pictures& entry = pictures_[key];
  // A new scene may get the address of a freed one; the weak pointer tells them apart, so old
  // pictures are not shown for it.
  if (entry.scene.lock() != scene) entry = Pictures{scene, {}, false};
  const auto touch = [&] {
    pictureOrder_.remove(key);
    pictureOrder_.push_back(key);
  };
  const QRectF whole(QPointF(0, 0), scene->contentSize());
  const QRectF want = visible.isEmpty() ? whole : visible.intersected(whole);
  std::shared_ptr<const DiagramPicture> nearest;
  for (const auto& p : entry.kept) {
    // Within half a percent counts as the same scale: for 2.0, anything from 1.99 to 2.01. The
    // half unit around the region below absorbs rounding.
    const bool sameScale = std::abs(p->scale - scale) <= scale * 0.005 && std::abs(p->ratio - ratio) < 0.01;
    if (sameScale && p->region.adjusted(-0.5, -0.5, 0.5, 0.5).contains(want)) {
      touch();
      return p;
    }
    if (!nearest || std::abs(p->scale - scale) < std::abs(nearest->scale - scale)) nearest = p;
  }
  // The whole drawing when it fits in a picture, else the part in view and
  // half a view around it.
  const qreal pixelsPer = scale * scale * ratio * ratio;
  // At scale 2 and ratio 2 a unit of area takes 16 pixels. A 1000 x 800 drawing needs 12.8
  // million, past the cap of 4194304. A 200 x 150 view grows to 400 x 300, 1.92 million, and fits;
  // a 400 x 300 view would grow to 7.68 million, so it is painted without the margin.
  QRectF region = whole;
  if (whole.width() * whole.height() * pixelsPer > qreal(kDiagramPictureMaxPixels)) {
    region = want.adjusted(-want.width() / 2, -want.height() / 2, want.width() / 2, want.height() / 2) & whole;
    if (region.width() * region.height() * pixelsPer > qreal(kDiagramPictureMaxPixels)) region = want;
  }
  if (!entry.heavy) {
    auto made = paintDiagram(*scene, scale, ratio, region, background);
    keepPicture(key, made);
    return made;
  }
  const QString job = pictureKey(key, scale, ratio, region);
  // Repaints ask again while the worker is busy; the set keeps them from queuing the same job
  // twice.
  if (!painting_.contains(job)) {
    painting_.insert(job);
    runJob([this, alive = alive_, scene, scale, ratio, region, background, job] {
      auto made = paintDiagram(*scene, scale, ratio, region, background);
      QMetaObject::invokeMethod(
          this,
          [this, alive, scene, made, job] {
            if (!*alive) return;
            painting_.remove(job);
            Pictures& entry = pictures_[scene.get()];
            if (entry.scene.lock() != scene) return;
            keepPicture(scene.get(), made);
            emit painted(scene.get());
          },
          Qt::QueuedConnection);
    });
  }
  if (nearest) touch();
  return nearest;
}

void DiagramLayouts::keepPicture(const MermaidDiagramScene* scene, std::shared_ptr<const DiagramPicture> picture) {
  // Scenes no drawing holds any more take their pictures with them.
  for (auto it = pictures_.begin(); it != pictures_.end();) {
    if (it.key() != scene && it->scene.expired()) {
      for (const auto& p : it->kept) pictureBytes_ -= p->image.sizeInBytes();
      pictureOrder_.remove(it.key());
      it = pictures_.erase(it);
    } else {
      ++it;
    }
  }
  Pictures& entry = pictures_[scene];
  // Counted before the pointer is moved into the list on the next line.
  pictureBytes_ += picture->image.sizeInBytes();
  entry.kept.push_back(std::move(picture));
  // A scene keeps its three newest pictures.
  while (entry.kept.size() > 3) {
    pictureBytes_ -= entry.kept.front()->image.sizeInBytes();
    entry.kept.erase(entry.kept.begin());
  }
  pictureOrder_.remove(scene);
  pictureOrder_.push_back(scene);
  trimPictures();
}

void DiagramLayouts::trimPictures() {
  // The most recently used scene is spared even when it alone is over the limit. A picture at the
  // pixel cap takes 16 MiB at four bytes a pixel, so four of them fill the 64 MiB.
  while (pictureBytes_ > kDiagramPictureCacheBytes && pictureOrder_.size() > 1) {
    const MermaidDiagramScene* oldest = pictureOrder_.front();
    pictureOrder_.pop_front();
    auto it = pictures_.find(oldest);
    if (it == pictures_.end()) continue;
    for (const auto& p : it->kept) pictureBytes_ -= p->image.sizeInBytes();
    // A living scene keeps its emptied entry, because the heavy flag in it still decides where its
    // next picture is painted.
    it->kept.clear();
    if (it->scene.expired()) pictures_.erase(it);
  }
}

// Jobs post before they are counted off, so at zero every result is in this object's queue and is
// delivered here without an event loop. The lock is released first, as listeners may start new
// jobs.
void DiagramLayouts::waitForIdle() {
  {
    QMutexLocker lock(&jobs_->mutex);
    while (jobs_->running > 0) jobs_->done.wait(&jobs_->mutex);
  }
  QCoreApplication::sendPostedEvents(this);
}

}  // namespace nolu
