#pragma once

#include "mermaid/views/MermaidDiagramView.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class QThreadPool;

namespace nolu {

// A diagram of a message laid out in one look: its scene (null: its source
// shows, `tooLarge` telling whether that is because it would be too large).
struct DiagramDrawing {
  std::shared_ptr<const MermaidDiagramScene> scene;
  bool tooLarge = false;
};

// A painted part of a scene: `region` (content coordinates) at `scale`
// logical pixels per content pixel, in an image of device pixels.
struct DiagramPicture {
  QImage image;
  QRectF region;
  qreal scale = 1;
  qreal ratio = 1;
};

// Sources up to this long are laid out and painted where they are asked for
// (a few milliseconds at most); longer ones on the workers.
inline constexpr qsizetype kLightDiagramChars = 1500;
// A picture holds at most this many device pixels: past it, a picture shows
// the part of the drawing in view and around it.
inline constexpr qint64 kDiagramPictureMaxPixels = 4 * 1024 * 1024;
// The pictures kept, all scenes together (bytes), and the drawings kept.
inline constexpr qint64 kDiagramPictureCacheBytes = 64 * 1024 * 1024;
inline constexpr int kDiagramDrawingCacheSize = 64;

// Lays diagrams out and paints them into pictures, light ones at once and
// heavy ones on the markdown workers, and keeps both: a message's drawing is
// laid out once per look and painted once per scale, however often its body
// lays out, scrolls or repaints. Lives on the application's thread; what it
// hands out is immutable and may be read anywhere.
class DiagramLayouts : public QObject {
  Q_OBJECT

 public:
  explicit DiagramLayouts(QThreadPool& workers, QObject* parent = nullptr);
  ~DiagramLayouts() override;

  static QString keyOf(const QString& code, const MermaidBlockLook& look);

  // The drawing of `code` (trimmed) in `look`: at once when it is light or
  // already made, else null while a worker makes it (`laidOut` tells when).
  std::shared_ptr<const DiagramDrawing> drawing(const QString& code, const MermaidBlockLook& look);
  // The height the drawing's area takes, once known (it was made before), and
  // otherwise a guess from its kind; `refused` is set when the diagram is too
  // large to be laid out at all (no worker is asked).
  qreal expectedHeight(const QString& code, const MermaidBlockLook& look, bool* refused = nullptr);

  // A picture of `scene` at `scale` and `ratio` that holds `visible`
  // (content coordinates), painted on `background`: at once for a light
  // scene or one painted before; else a worker paints it (`painted` tells
  // when) and the answer is the nearest picture of the scene there is, or null.
  std::shared_ptr<const DiagramPicture> picture(const std::shared_ptr<const MermaidDiagramScene>& scene, qreal scale,
                                                qreal ratio, const QRectF& visible, const QColor& background);

  // Blocks until the workers are done with what was asked of them so far,
  // then hands out what they made (tests and benchmarks).
  void waitForIdle();

 signals:
  void laidOut(const QString& key);
  void painted(const MermaidDiagramScene* scene);

 private:
  struct Pictures {
    std::weak_ptr<const MermaidDiagramScene> scene;
    std::vector<std::shared_ptr<const DiagramPicture>> kept;
    bool heavy = false;
  };
  void keepDrawing(const QString& key, std::shared_ptr<const DiagramDrawing> drawing, qreal height);
  void keepPicture(const MermaidDiagramScene* scene, std::shared_ptr<const DiagramPicture> picture);
  void trimPictures();

  QThreadPool& workers_;
  // Drawings by key, newest last.
  std::list<std::pair<QString, std::shared_ptr<const DiagramDrawing>>> drawings_;
  QHash<QString, qreal> heights_;  // every area height met, by key
  QSet<QString> layingOut_;
  QHash<const MermaidDiagramScene*, Pictures> pictures_;
  std::list<const MermaidDiagramScene*> pictureOrder_;  // least recently used first
  QSet<QString> painting_;
  qint64 pictureBytes_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Jobs handed to the workers and not yet back: the service waits for them
  // before it goes, since they post their results to it.
  struct Jobs;
  std::shared_ptr<Jobs> jobs_;
  void runJob(std::function<void()> job);
};

}  // namespace nolu
