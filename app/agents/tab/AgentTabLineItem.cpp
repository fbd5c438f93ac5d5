/*
 * Draws one line of the agents tab (a box's header, a row of tiles, an empty box or a footer) and
 * handles the pointer on it. A model row reaches apply(), which copies it into line_ and makes,
 * reuses or deletes the slot items: the chip and the tiles. Slots read the names and agents they
 * show from line_ by their place, and report clicks, holds and drags through the line's signals.
 * Drag state comes back in through setters, which repaint what it changes. Pictures are kept by
 * key and shared through one texture store for each window.
 */
#include "agents/tab/AgentTabLineItem.h"

#include "agents/faces/AgentFaceImages.h"
#include "agents/tab/AgentsTabModel.h"
#include "core/theme/AppTheme.h"
#include "core/theme/Theme.h"
#include "core/views/AvatarRules.h"
#include "core/views/SvgTintItem.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMetaMethod>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSet>
#include <QUrl>
#include <cmath>
#include <functional>

namespace nolu {
namespace {

constexpr double kChipHeight = 26;
constexpr double kChipRadius = 13;
constexpr double kChipIcon = 14;
constexpr double kChipGap = 4;
constexpr double kChipPadding = 10;
constexpr int kHoldMs = 500;

const AppPalette& palette() { return currentAppTheme().colours; }

// The theme object is built once, just for its size. A missing property reads as 0, which is no
// valid pixel size, hence the floor of 1. chipRect measures with this same font, so the chip's
// width fits the text painted in it.
QFont chipFont() {
  static const int size = Theme().property("fontBodySmall").toInt();
  QFont f = QGuiApplication::font();
  f.setPixelSize(std::max(1, size));
  f.setWeight(QFont::DemiBold);
  return f;
}

// The pictures of one window's lines as textures, shared by every node that
// shows the same (faces, chips, corners), made and dropped on the thread
// that renders the window.
class LineTextures {
 public:
  struct Found {
    QSGTexture* texture = nullptr;
    bool owned = false;  // past the limit: the node keeps it
  };

  // The lock covers only the map, which the render threads of several windows may reach at once.
  // The store itself is on the heap, so the reference stays good when the map grows after the lock
  // is let go.
  static LineTextures& of(QQuickWindow* window) {
    QMutexLocker locked(&lock());
    auto& all = windows();
    auto it = all.find(window);
    if (it == all.end()) {
      it = all.insert(window, new LineTextures);
      // Textures belong to the scene graph: dropped with it.
      QObject::connect(
          window, &QQuickWindow::sceneGraphInvalidated, window, [window] { drop(window); }, Qt::DirectConnection);
      // Covers a window that goes without the signal above. Whichever comes second finds no store
      // in the map and does nothing.
      QObject::connect(window, &QObject::destroyed, [window] { drop(window); });
    }
    return **it;
  }

  // draw runs only when the key is not stored yet. Nothing is evicted: once 4096 pictures are
  // held, a new one is handed to the node as its own and drawn again at the next paint. A null
  // image is not stored, so a later paint tries again.
  Found texture(QQuickWindow* window, const QString& key, const std::function<QImage()>& draw) {
    if (QSGTexture* t = textures_.value(key)) return {t, false};
    const QImage image = draw();
    if (image.isNull()) return {};
    QSGTexture* t = window->createTextureFromImage(image);
    if (textures_.size() >= kLimit) return {t, true};
    textures_.insert(key, t);
    return {t, false};
  }

 private:
  static constexpr qsizetype kLimit = 4096;
  static QMutex& lock() {
    static QMutex m;
    return m;
  }
  static QHash<QQuickWindow*, LineTextures*>& windows() {
    static QHash<QQuickWindow*, LineTextures*> w;
    return w;
  }
  static void drop(QQuickWindow* window) {
    LineTextures* gone = nullptr;
    {
      // Taken out under the lock but deleted outside it, so other windows wait only for the map.
      QMutexLocker locked(&lock());
      gone = windows().take(window);
    }
    if (gone) qDeleteAll(gone->textures_);
    delete gone;
  }

  QHash<QString, QSGTexture*> textures_;
};

QSGImageNode* imageNode(QQuickWindow* window, const LineTextures::Found& found, const QRectF& rect) {
  QSGImageNode* node = window->createImageNode();
  node->setTexture(found.texture);
  // A shared texture has to outlive this node, since other nodes may show it. Only one past the
  // limit is deleted together with its node.
  node->setOwnsTexture(found.owned);
  node->setFiltering(QSGTexture::Linear);
  node->setRect(rect);
  return node;
}

void addRect(QSGNode* root, QQuickWindow* window, const QRectF& rect, const QColor& colour) {
  // In a narrow box the edge left between two corners can have no length, or a negative one.
  if (rect.width() <= 0 || rect.height() <= 0) return;
  QSGRectangleNode* node = window->createRectangleNode();
  node->setRect(rect);
  node->setColor(colour);
  root->appendChildNode(node);
}

// The top left corner of a box's outline: a quarter ring, as a rounded
// rectangle's border draws it (inside its edge).
QImage cornerImage(double radius, double border, const QColor& colour, double scale) {
  const int side = int(std::ceil(radius * scale));
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(scale, scale);
  QPainterPath ring;
  // The box is four radii wide, so its other three corners fall outside the image. With radius 12
  // at scale 1.5 the image is 18 pixels square and shows one corner of a 48 unit box.
  ring.addRoundedRect(QRectF(0, 0, radius * 4, radius * 4), radius, radius);
  QPainterPath inner;
  // Inset by the border with the radius cut by as much, so both arcs share a centre and the ring
  // is equally thick all round: radius 12 and border 1 leave the band from 11 to 12. A border
  // wider than the radius gives a square inner corner.
  inner.addRoundedRect(QRectF(border, border, radius * 4 - 2 * border, radius * 4 - 2 * border),
                       std::max(0.0, radius - border), std::max(0.0, radius - border));
  p.fillPath(ring.subtracted(inner), colour);
  return image;
}

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

void addCorner(QSGNode* root, QQuickWindow* window, Corner corner, const QPointF& at, double border,
               const QColor& colour) {
  const double scale = window->effectiveDevicePixelRatio();
  // The radius is missing from the key because it is a constant, the same for all corners.
  const QString key = QStringLiteral("corner/%1/%2/%3/%4").arg(int(corner)).arg(border).arg(colour.rgba()).arg(scale);
  const auto found = LineTextures::of(window).texture(window, key, [&] {
    // Just the top left corner is painted; the other three are mirror images of it, so they match
    // exactly.
    const QImage tl = cornerImage(AgentTabLineItem::kRadius, border, colour, scale);
    switch (corner) {
      case Corner::TopLeft:
        return tl;
      case Corner::TopRight:
        return tl.mirrored(true, false);
      case Corner::BottomLeft:
        return tl.mirrored(false, true);
      case Corner::BottomRight:
        return tl.mirrored(true, true);
    }
    return tl;
  });
  if (!found.texture) return;
  root->appendChildNode(
      imageNode(window, found, QRectF(at, QSizeF(AgentTabLineItem::kRadius, AgentTabLineItem::kRadius))));
}

// The stops that wait for a screen reader to start.
class AccessibleSlots : public QAccessible::ActivationObserver {
 public:
  static AccessibleSlots& instance() {
    static AccessibleSlots* observer = [] {
      auto* s = new AccessibleSlots;
      QAccessible::installActivationObserver(s);
      return s;
    }();
    return *observer;
  }
  void accessibilityActiveChanged(bool on) override {
    // Once a screen reader ran, stops made later are named at once too.
    active = active || on;
    if (!on) return;
    // The loop runs over a copy, so a change to live in the meantime does not disturb its
    // iterators.
    const QSet<AgentTabSlotItem*> now = live;
    for (AgentTabSlotItem* slot : now) slot->makeAccessible();
  }
  QSet<AgentTabSlotItem*> live;
  bool active = false;
};

}  // namespace

// ---- a stop ----

AgentTabSlotItem::AgentTabSlotItem(AgentTabLineItem* line, int slot) : QQuickItem(line), line_(line), slot_(slot) {
  setFlag(ItemHasContents, true);
  setObjectName(isChip() ? QStringLiteral("agentSectionChip") : QStringLiteral("agentTile"));
  // Only tiles report hovering; slotHovered is not reached from a chip's enter event.
  setAcceptHoverEvents(!isChip());
  if (isChip()) {
    setHeight(kChipHeight);
  } else {
    setSize({AgentFaceImages::kWidth, AgentFaceImages::kHeight});
    setCursor(Qt::PointingHandCursor);
  }
  // Registered here and removed in the destructor, so the observer never calls a stop that is
  // gone.
  AccessibleSlots::instance().live.insert(this);
  contentUpdated();
  // A screen reader may have started before the observer was installed, so its current state is
  // asked for as well.
  if (AccessibleSlots::instance().active || QAccessible::isActive()) makeAccessible();
}

AgentTabSlotItem::~AgentTabSlotItem() { AccessibleSlots::instance().live.remove(this); }

// The range check matters while apply() runs: line_ is replaced before surplus tiles are deleted.
// When a row goes from four tiles to two, places 2 and 3 have no data for that moment and must
// read as empty. The other getters and the painting check for the same reason.
QString AgentTabSlotItem::agentId() const {
  return isChip() || slot_ >= line_->tileCount() ? QString() : line_->line().tiles[slot_].agent.id;
}

QString AgentTabSlotItem::name() const {
  if (isChip()) return line_->title();
  return slot_ >= line_->tileCount() ? QString() : line_->line().tiles[slot_].agent.agent_name;
}

QString AgentTabSlotItem::sectionId() const { return line_->sectionId(); }

QVariantMap AgentTabSlotItem::tileData() const {
  return isChip() || slot_ >= line_->tileCount() ? QVariantMap() : AgentsTabModel::tileMap(line_->line().tiles[slot_]);
}

// A chip moves only if it stands for a category; a tile moves in any line but a host's.
bool AgentTabSlotItem::draggable() const {
  return isChip() ? line_->chip() == AgentTabLine::CategoryChip : line_->chip() != AgentTabLine::HostChip;
}

QString AgentTabSlotItem::accessibleName() const {
  if (isChip() || slot_ >= line_->tileCount()) return name();
  const QString spoken = line_->line().tiles[slot_].accessibleName;
  return spoken.isEmpty() ? name() : spoken;
}

void AgentTabSlotItem::contentUpdated() {
  if (isChip()) {
    // Other chips accept no button at all, so a press on them goes on to whatever lies beneath.
    const bool takesPointer = draggable();
    setAcceptedMouseButtons(takesPointer ? Qt::LeftButton | Qt::RightButton : Qt::NoButton);
    if (takesPointer)
      setCursor(Qt::OpenHandCursor);
    else
      unsetCursor();
  } else {
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
  }
  // makeAccessible returns early once the names are written, so the mark is cleared to have them
  // written anew for the new content. A stop that was never named stays unnamed here.
  if (accessible_) {
    accessible_ = false;
    makeAccessible();
  }
  update();
  Q_EMIT contentChanged();
}

void AgentTabSlotItem::makeAccessible() {
  if (accessible_) return;
  // Only a line its engine still holds (a scene being torn down has none).
  QQmlContext* context = qmlContext(line_);
  // Leaves accessible_ unset, so a later call can try again. The line's context is used because
  // slots are made in C++ and have none of their own.
  if (!context || !context->isValid() || !qmlEngine(line_)) return;
  const bool button = !isChip() || draggable();
  const QString description = isChip() ? (button ? line_->chipHint() : QString()) : line_->tileHint();
  QQmlProperty(this, QStringLiteral("Accessible.role"), context)
      .write(int(button ? QAccessible::Button : QAccessible::StaticText));
  QQmlProperty(this, QStringLiteral("Accessible.name"), context).write(accessibleName());
  QQmlProperty(this, QStringLiteral("Accessible.description"), context).write(description);
  QQmlProperty(this, QStringLiteral("Accessible.focusable"), context).write(button);
  accessible_ = true;
  for (QObject* child : children()) {
    // Writing the properties above creates the attached object as a child of this item. Its class
    // is private to Qt Quick, so it is found by name and its signal through the meta-object.
    if (!child->inherits("QQuickAccessibleAttached")) continue;
    // A screen reader's press: the tile's sheet, the chip's menu.
    const int signal = child->metaObject()->indexOfSignal("pressAction()");
    if (signal < 0) break;
    const QMetaMethod press = child->metaObject()->method(signal);
    // Looked up by name at run time, so renaming accessiblePress or changing its arguments breaks
    // the link without a compile error.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfMethod("accessiblePress()"));
    // Unique, because this runs again after each content change and a press would otherwise arrive
    // several times.
    connect(child, press, this, slot, Qt::UniqueConnection);
    break;
  }
}

// The one way a chip emits activated; a left click on it with the mouse does nothing.
void AgentTabSlotItem::accessiblePress() {
  if (isChip() && !draggable()) return;
  Q_EMIT line_->activated(this);
}

QSGNode* AgentTabSlotItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  // The node is rebuilt at each paint, which costs little because the texture usually comes from
  // the store. Qt holds the GUI thread during this call, so line_ can be read without a lock.
  delete old;
  QQuickWindow* w = window();
  if (!w || width() <= 0) return nullptr;
  const double scale = w->effectiveDevicePixelRatio();
  const bool dark = currentAppTheme().isDark();
  if (!isChip()) {
    if (slot_ >= line_->tileCount()) return nullptr;
    const AgentTabTile& t = line_->line().tiles[slot_];
    const AgentModel& a = t.agent;
    AgentFaceImages::Face face{paletteColorFor(a.id),
                               avatarInitial(a.agent_name),
                               a.agent_name,
                               a.provider_type == 3 ? t.label : QString(),
                               t.online,
                               t.mainText,
                               dark};
    // Rounds the scale up until the face is a whole number of pixels wide. For a width of 100 and
    // a scale of 1.333 that is 134 pixels, so 1.34. Below a scale of 1 the face is still drawn at
    // full size.
    const double faceScale = std::ceil(AgentFaceImages::kWidth * std::max(1.0, scale)) / AgentFaceImages::kWidth;
    // The theme and the scale are part of the key, so a face drawn for the light theme or another
    // screen is not shown in their place.
    const QString key =
        QStringLiteral("face/") + AgentFaceImages::sourceOf(face) + (dark ? u'd' : u'l') + QString::number(faceScale);
    const auto found = LineTextures::of(w).texture(w, key, [&] { return AgentFaceImages::cached(face, faceScale); });
    return found.texture ? imageNode(w, found, QRectF(0, 0, width(), height())) : nullptr;
  }
  // The chip: the box's name on its top edge, with the grip of a category
  // that can be dragged and the computer of a host.
  const AppPalette& c = palette();
  // The grip goes while the chip is dragged; chipRect leaves it out under the same condition, and
  // the two must agree.
  const bool dots = draggable() && !line_->chipBeingDragged();
  const bool computer = line_->chip() == AgentTabLine::HostChip;
  const QColor border =
      line_->dropSection() == line_->sectionId() && !line_->sectionId().isEmpty() ? c.accent : c.border;
  // Takes back what chipRect added around the title. A category chip 138 wide loses 20 for padding
  // and 18 for the grip, which leaves 100 for text.
  const double textWidth = std::max(
      0.0, width() - 2 * kChipPadding - (dots ? kChipIcon + kChipGap : 0) - (computer ? kChipIcon + kChipGap : 0));
  // Holds the line's width allowance besides the chip's own width, since both decide where the
  // title is cut.
  const QString key = QStringLiteral("chip/%1/%2/%3/%4/%5/%6/%7/%8/%9")
                          .arg(line_->title())
                          .arg(width())
                          .arg(dots)
                          .arg(computer)
                          .arg(border.rgba())
                          .arg(c.surface.rgba())
                          .arg(c.textPrimary.rgba())
                          .arg(line_->width() - 120)
                          .arg(scale);
  const QSizeF size(width(), height());
  const QString title = line_->title();
  const double maxText = line_->width() - 120;
  const auto found = LineTextures::of(w).texture(w, key, [&] {
    QImage image(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // From here on the painter works in item units, while the image has scale times as many
    // pixels.
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(c.surface);
    // A pen 1 wide is centred on its path, so the half unit inset keeps the whole stroke inside
    // the image.
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), kChipRadius - 0.5, kChipRadius - 0.5);
    double x = kChipPadding;
    const double iconTop = (size.height() - kChipIcon) / 2;
    if (dots) {
      p.setPen(Qt::NoPen);
      p.setBrush(c.textMuted);
      // Six dots of 2 x 2 in a 6 x 10 block, centred in the grip.
      for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col) p.drawRect(QRectF(x + 4 + col * 4, iconTop + 2 + row * 4, 2, 2));
      x += kChipIcon + kChipGap;
    }
    if (computer) {
      // Rendered at device size and drawn into 14 units, so the icon stays sharp on dense screens.
      const QImage icon =
          SvgTintItem::renderTinted(QUrl(QStringLiteral("qrc:/assets/icons/computer.svg")), c.textSecondary,
                                    QSize(int(std::ceil(kChipIcon * scale)), int(std::ceil(kChipIcon * scale))));
      if (!icon.isNull()) p.drawImage(QRectF(x, iconTop, kChipIcon, kChipIcon), icon);
      x += kChipIcon + kChipGap;
    }
    const QFont font = chipFont();
    p.setFont(font);
    p.setPen(c.textPrimary);
    const QFontMetricsF metrics(font);
    // Rounded up, and with half a unit to spare, so that a title that just fits is not cut because
    // of a fraction. The floor of 0 covers a chip too narrow for any text.
    const double shown =
        std::max(0.0, std::min({std::ceil(metrics.horizontalAdvance(title)), maxText, textWidth + 0.5}));
    // On the baseline a text item centred in the chip has.
    const double lineHeight = std::ceil(metrics.ascent() + metrics.descent());
    // With an ascent of 11.2 and a descent of 3.1 the line is 15 high; in a chip of 26 it starts
    // at 5, which puts the baseline at 16.2.
    const double baseline = std::floor((size.height() - lineHeight) / 2) + metrics.ascent();
    p.drawText(QPointF(x, baseline), metrics.elidedText(title, Qt::ElideRight, shown));
    return image;
  });
  return found.texture ? imageNode(w, found, QRectF(QPointF(0, 0), size)) : nullptr;
}

void AgentTabSlotItem::mousePressEvent(QMouseEvent* event) {
  const Qt::MouseButton button = event->button();
  if (button != Qt::LeftButton && button != Qt::RightButton) {
    event->ignore();
    return;
  }
  pressedButton_ = button;
  pressScenePos_ = event->scenePosition();
  held_ = false;
  // Whether this becomes a click or a drag is decided by what comes first, the release or 500 ms.
  hold_.start(kHoldMs, this);
  event->accept();
}

void AgentTabSlotItem::timerEvent(QTimerEvent* event) {
  if (event->timerId() != hold_.timerId()) {
    QQuickItem::timerEvent(event);
    return;
  }
  hold_.stop();
  // Set even when no drag follows, so a long press with the right button, or on something that
  // cannot move, does not end as a click.
  held_ = true;
  if (pressedButton_ != Qt::LeftButton || !draggable()) return;
  dragging_ = true;
  // Keeps a flickable around the line from taking the pointer over in the middle of a drag.
  setKeepMouseGrab(true);
  Q_EMIT draggingChanged();
  // The hover ends with the start of the drag, and hoverEnterEvent reports no new one for this
  // slot until it is over.
  line_->slotHovered(this, false);
  Q_EMIT line_->dragStarted(this, pressScenePos_);
}

void AgentTabSlotItem::mouseMoveEvent(QMouseEvent* event) {
  // Follows the pointer during the hold too, so dragStarted gives the place where the pointer is
  // and not where it went down.
  pressScenePos_ = event->scenePosition();
  if (dragging_) Q_EMIT line_->dragMoved(event->scenePosition());
}

void AgentTabSlotItem::mouseReleaseEvent(QMouseEvent* event) {
  hold_.stop();
  const Qt::MouseButton button = pressedButton_;
  pressedButton_ = Qt::NoButton;
  if (dragging_) {
    // Cleared before the signals, so listeners see the drag as ended and an ungrab that follows
    // finds nothing to cancel.
    dragging_ = false;
    setKeepMouseGrab(false);
    Q_EMIT draggingChanged();
    Q_EMIT line_->dropped(event->scenePosition());
    return;
  }
  // A release outside the item, or after the hold time, is no click.
  if (held_ || !contains(event->position())) return;
  if (button == Qt::RightButton)
    Q_EMIT line_->menuRequested(this, event->scenePosition());
  else if (!isChip())
    Q_EMIT line_->activated(this);
}

void AgentTabSlotItem::mouseDoubleClickEvent(QMouseEvent* event) {
  // In practice a category's chip, as the others accept no mouse button.
  if (isChip() && event->button() == Qt::LeftButton) {
    hold_.stop();
    held_ = true;  // the release that follows is no click
    Q_EMIT line_->renameRequested();
    event->accept();
    return;
  }
  // A tile takes the second press of a double click as a press.
  mousePressEvent(event);
}

void AgentTabSlotItem::mouseUngrabEvent() { cancelPress(); }

// Ends a press without a click. Listeners hear dragCanceled only if a drag had begun, so each
// dragStarted is followed by either a drop or a cancel.
void AgentTabSlotItem::cancelPress() {
  hold_.stop();
  pressedButton_ = Qt::NoButton;
  if (!dragging_) return;
  dragging_ = false;
  setKeepMouseGrab(false);
  Q_EMIT draggingChanged();
  Q_EMIT line_->dragCanceled();
}

void AgentTabSlotItem::hoverEnterEvent(QHoverEvent*) {
  if (!dragging_) line_->slotHovered(this, true);
}

// Reported during a drag too, since it can only clear the hover.
void AgentTabSlotItem::hoverLeaveEvent(QHoverEvent*) { line_->slotHovered(this, false); }

void AgentTabSlotItem::itemChange(ItemChange change, const ItemChangeData& data) {
  if (change == ItemActiveFocusHasChanged && data.boolValue) line_->slotFocused(this);
  QQuickItem::itemChange(change, data);
}

// ---- a line ----

AgentTabLineItem::AgentTabLineItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  // Slots have paint nodes of their own, so repainting the line alone would leave them in the old
  // colours.
  themeConnection_ = connect(&AppThemeState::instance(), &AppThemeState::changed, this, [this] {
    update();
    updateSlotLooks();
  });
}

AgentTabLineItem::~AgentTabLineItem() = default;

void AgentTabLineItem::setModel(AgentsTabModel* model) {
  if (model_ == model) return;
  // Otherwise the old model's signals would go on reloading a line that now shows another model.
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  if (model_) {
    connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
      // The range includes both ends: a change of rows 2 to 5 reloads the line at index 4 but not
      // the one at 6.
      if (index_ >= from.row() && index_ <= to.row()) reload();
    });
    connect(model_, &QAbstractItemModel::modelReset, this, &AgentTabLineItem::reload);
  }
  Q_EMIT modelChanged();
  reload();
}

void AgentTabLineItem::setIndex(int index) {
  if (index_ == index) return;
  index_ = index;
  Q_EMIT indexChanged();
  reload();
}

void AgentTabLineItem::reload() {
  // An index outside the model keeps the line last shown, for instance after a reset to fewer
  // rows.
  if (!model_ || index_ < 0 || index_ >= model_->count()) return;
  apply(model_->lines()[index_]);
}

void AgentTabLineItem::apply(const AgentTabLine& next) {
  // An equal line costs nothing. applied_ is needed because the first line may equal the default
  // one and still has to set up names, height and slots.
  if (applied_ && line_ == next) return;
  applied_ = true;
  line_ = next;
  // Indexed by the value of kind, so the order must follow that enum. The clamp keeps other values
  // within the four names.
  static const char* const names[] = {"agentSectionHeader", "agentTileRow", "agentSectionRoom", "agentSectionFooter"};
  setObjectName(QString::fromLatin1(names[std::clamp(int(line_.kind), 0, 3)]));
  setHeight(line_.height);

  // The chip of a header line.
  const bool wantsChip = line_.kind == AgentTabLine::Header;
  if (wantsChip && !chipSlot_) chipSlot_ = new AgentTabSlotItem(this, -1);
  if (!wantsChip && chipSlot_) {
    delete chipSlot_;
    chipSlot_ = nullptr;
  }
  // The tiles of a row, kept by place.
  const qsizetype count = line_.kind == AgentTabLine::Tiles ? line_.tiles.size() : 0;
  while (tiles_.size() > count) delete tiles_.takeLast();
  // New tiles have run contentUpdated in their constructor, so they are noted here and skipped
  // below. Tiles that stay take over the data now at their place, whichever agent that is.
  QList<AgentTabSlotItem*> made;
  while (tiles_.size() < count) {
    tiles_.append(new AgentTabSlotItem(this, int(tiles_.size())));
    made.append(tiles_.last());
  }
  for (AgentTabSlotItem* tile : std::as_const(tiles_)) {
    const QString url = line_.tiles[tile->slot()].agent.profile.avatar_url;
    // A tile that keeps its address keeps its loaded picture, so a change of name or state causes
    // no reload. A new tile has no address yet and so asks for its picture here too.
    if (url != tile->pictureUrl()) {
      // Another agent's picture goes with it.
      for (QQuickItem* child : tile->childItems()) child->deleteLater();
      tile->setPictureUrl(url);
      if (!url.isEmpty()) Q_EMIT pictureWanted(tile, url);
    }
    if (!made.contains(tile)) tile->contentUpdated();
  }
  if (chipSlot_) chipSlot_->contentUpdated();
  // Comes after the new content, since the chip's width depends on the title and the tiles' places
  // on how many there are.
  placeSlots();
  updateSlotLooks();
  update();
  Q_EMIT lineChanged();
}

double AgentTabLineItem::tileSpacing() const { return line_.depth > 0 ? 6 : 8; }

// Centres the row between the edges of its box, or between the margins when a negative depth means
// no box. Three tiles 100 wide with spacing 8 take 316, so in a space of 400 the first starts 42
// in. A row too long for the space starts at the left edge.
QPointF AgentTabLineItem::tilePosition(int i) const {
  const double spacing = tileSpacing();
  const double left = line_.depth >= 0 ? leftOf(line_.depth) + kPadding : kMargin;
  const double right = line_.depth >= 0 ? rightOf(line_.depth) - kPadding : width() - kMargin;
  const qsizetype n = line_.tiles.size();
  const double row = n > 0 ? n * AgentFaceImages::kWidth + (n - 1) * spacing : 0;
  const double x0 = left + std::max(0.0, (right - left - row) / 2);
  return {x0 + i * (AgentFaceImages::kWidth + spacing), spacing / 2};
}

bool AgentTabLineItem::chipBeingDragged() const {
  // An empty id means that nothing is dragged; without that test it would match a line whose
  // section id is empty too.
  return !draggedCategoryId_.isEmpty() && draggedCategoryId_ == line_.sectionId;
}

bool AgentTabLineItem::tileDragged(const QString& agentId) const {
  return !draggedAgentId_.isEmpty() && draggedAgentId_ == agentId;
}

// Adds up what updatePaintNode later lays out: a title 100 wide with a grip makes 100 + 18, plus
// 20 of padding, so 138. With no title the gap after the grip is dropped.
QRectF AgentTabLineItem::chipRect() const {
  const double x = leftOf(line_.depth) + 12;
  const bool dots = line_.chip == AgentTabLine::CategoryChip && !chipBeingDragged();
  const bool computer = line_.chip == AgentTabLine::HostChip;
  const double text =
      std::max(0.0, std::min(std::ceil(QFontMetricsF(chipFont()).horizontalAdvance(line_.title)), width() - 120));
  double row = text;
  if (dots) row += kChipIcon + (text > 0 ? kChipGap : 0);
  if (computer) row += kChipIcon + kChipGap;
  // Stops 12 short of the box's right side, though in a very narrow box the limit does not go
  // below 60.
  const double w = std::min(row + 2 * kChipPadding, std::max(60.0, rightOf(line_.depth) - x - 12));
  return {x, 2, w, kChipHeight};
}

void AgentTabLineItem::placeSlots() {
  if (chipSlot_) {
    const QRectF r = chipRect();
    chipSlot_->setPosition(r.topLeft());
    // A new width needs a new picture, while a mere move does not.
    if (chipSlot_->width() != r.width()) {
      chipSlot_->setWidth(r.width());
      chipSlot_->update();
    }
  }
  for (AgentTabSlotItem* tile : std::as_const(tiles_)) tile->setPosition(tilePosition(tile->slot()));
}

// Run after a change of drag state and also after new content, because a tile that was faded for
// one agent may now show another.
void AgentTabLineItem::updateSlotLooks() {
  if (chipSlot_) {
    chipSlot_->setOpacity(chipBeingDragged() ? 0.4 : 1);
    chipSlot_->update();
  }
  for (AgentTabSlotItem* tile : std::as_const(tiles_)) {
    tile->setOpacity(tileDragged(tile->agentId()) ? 0.3 : 1);
    tile->update();
  }
}

// The place -1 stands for the chip, and only if it can be dragged; null is returned for a place
// without an item.
QQuickItem* AgentTabLineItem::slotItem(int slot) const {
  if (slot == -1) return chipSlot_ && chipSlot_->draggable() ? chipSlot_ : nullptr;
  return slot >= 0 && slot < tiles_.size() ? tiles_[slot] : nullptr;
}

QVariantMap AgentTabLineItem::dropTargetAt(double x) const {
  const double spacing = tileSpacing();
  for (AgentTabSlotItem* tile : tiles_) {
    // A tile takes half the gap on either side, and the right end belongs to the next one, so no
    // point between tiles falls through or counts twice. At spacing 8 a tile from 100 to 200
    // covers 96 up to 204, where its neighbour at 208 begins.
    const double left = tile->x() - spacing / 2;
    const double right = tile->x() + tile->width() + spacing / 2;
    if (x >= left && x < right)
      return {{QStringLiteral("type"), QStringLiteral("tile")},
              {QStringLiteral("agentId"), tile->agentId()},
              {QStringLiteral("sectionId"), line_.sectionId},
              {QStringLiteral("index"), line_.tiles[tile->slot()].index},
              {QStringLiteral("item"), QVariant::fromValue<QObject*>(tile)}};
  }
  // Beside the tiles, or in a line without any, the target is the section as a whole.
  // acceptsAgents and chip let the caller judge whether the drop is allowed.
  return {{QStringLiteral("type"), QStringLiteral("section")},
          {QStringLiteral("sectionId"), line_.sectionId},
          {QStringLiteral("acceptsAgents"), line_.acceptsAgents()},
          {QStringLiteral("chip"), int(line_.chip)}};
}

void AgentTabLineItem::setDropSection(const QString& id) {
  if (dropSection_ == id) return;
  // Only the lines that show either box change.
  const bool mine = line_.frames.contains(id) || line_.frames.contains(dropSection_) || line_.sectionId == id ||
                    line_.sectionId == dropSection_;
  dropSection_ = id;
  Q_EMIT dragStateChanged();
  if (mine) {
    update();
    if (chipSlot_) chipSlot_->update();
  }
}

void AgentTabLineItem::setDropCategoryTarget(const QString& id) {
  if (dropCategoryTarget_ == id) return;
  // Worked out before the value changes, so the line that loses the mark is repainted as well as
  // the one that gains it.
  const bool mine = line_.sectionId == id || line_.sectionId == dropCategoryTarget_;
  dropCategoryTarget_ = id;
  Q_EMIT dragStateChanged();
  if (mine) update();
}

void AgentTabLineItem::setDraggedAgentId(const QString& id) {
  if (draggedAgentId_ == id) return;
  draggedAgentId_ = id;
  Q_EMIT dragStateChanged();
  updateSlotLooks();
}

void AgentTabLineItem::setDraggedCategoryId(const QString& id) {
  if (draggedCategoryId_ == id) return;
  draggedCategoryId_ = id;
  Q_EMIT dragStateChanged();
  // The chip loses its grip while it is dragged, which makes it 18 narrower, so it is measured
  // again and not only faded.
  placeSlots();
  updateSlotLooks();
}

void AgentTabLineItem::setTileHint(const QString& hint) {
  if (tileHint_ == hint) return;
  tileHint_ = hint;
  Q_EMIT hintsChanged();
  // Goes through contentUpdated because the hint is the description a screen reader reads, and
  // only that path writes it again.
  for (AgentTabSlotItem* tile : std::as_const(tiles_)) tile->contentUpdated();
}

void AgentTabLineItem::setChipHint(const QString& hint) {
  if (chipHint_ == hint) return;
  chipHint_ = hint;
  Q_EMIT hintsChanged();
  if (chipSlot_) chipSlot_->contentUpdated();
}

void AgentTabLineItem::slotFocused(AgentTabSlotItem* slot) { Q_EMIT focused(slot->slot()); }

void AgentTabLineItem::slotHovered(AgentTabSlotItem* slot, bool inside) {
  // A leave counts only from the slot that is hovered now. If the pointer enters B before A
  // reports its leave, B stays.
  QQuickItem* next = inside ? slot : (hovered_ == slot ? nullptr : hovered_.data());
  if (hovered_ == next) return;
  hovered_ = next;
  Q_EMIT hoveredSlotChanged();
}

QColor AgentTabLineItem::frameColour(const QString& id) const {
  return !dropSection_.isEmpty() && dropSection_ == id ? palette().accent : palette().border;
}

void AgentTabLineItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Chip and tiles are placed by width alone, so a new height moves none of them.
  if (newGeometry.width() != oldGeometry.width()) {
    placeSlots();
    update();
  }
}

void AgentTabLineItem::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  // Textures are drawn for one pixel ratio, so on a screen with another the line and its slots
  // have to be painted again.
  if (change == ItemDevicePixelRatioHasChanged) {
    update();
    updateSlotLooks();
  }
}

QSGNode* AgentTabLineItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  delete old;
  QQuickWindow* w = window();
  if (!w || width() <= 0 || height() <= 0) return nullptr;
  auto* root = new QSGNode;
  const double h = height();
  // The sides of the boxes around the line (a tile row's or an empty box's
  // own box draws its sides itself, below).
  const bool ownSides = line_.kind == AgentTabLine::Tiles || line_.kind == AgentTabLine::Empty;
  // In a tile row or an empty box the last frame is the line's own: with frames A and B only A is
  // drawn here and B further down, where it can be thicker. The floor of 0 covers a line without
  // frames.
  const qsizetype rails = ownSides ? std::max<qsizetype>(0, line_.frames.size() - 1) : line_.frames.size();
  for (qsizetype i = 0; i < rails; ++i) {
    const QColor colour = frameColour(line_.frames[i]);
    addRect(root, w, QRectF(leftOf(int(i)), 0, 1, h), colour);
    // Drawn 1 to the left of the edge, so the side lies inside its box.
    addRect(root, w, QRectF(rightOf(int(i)) - 1, 0, 1, h), colour);
  }
  const bool highlighted = !dropSection_.isEmpty() && dropSection_ == line_.sectionId;
  // The box under a drag gets a thicker outline along with the accent colour.
  const double border = highlighted ? 2 : 1;
  const QColor own = frameColour(line_.sectionId);
  const double x0 = leftOf(line_.depth);
  const double x1 = rightOf(line_.depth);
  switch (line_.kind) {
    case AgentTabLine::Tiles:
      // A tile row that belongs to no box has no sides to draw.
      if (line_.depth < 0) break;
      [[fallthrough]];
    case AgentTabLine::Empty:
      addRect(root, w, QRectF(x0, 0, border, h), own);
      addRect(root, w, QRectF(x1 - border, 0, border, h), own);
      break;
    case AgentTabLine::Header: {
      // The box's top edge, its rounded corners and its sides down the line.
      const double y = kHeaderEdgeY;
      addCorner(root, w, Corner::TopLeft, {x0, y}, border, own);
      addCorner(root, w, Corner::TopRight, {x1 - kRadius, y}, border, own);
      // Fills only what the corners leave free. From 0 to 400 with a radius of 12 it runs from 12
      // to 388, so nothing is painted twice where they meet.
      addRect(root, w, QRectF(x0 + kRadius, y, x1 - x0 - 2 * kRadius, border), own);
      addRect(root, w, QRectF(x0, y + kRadius, border, h - y - kRadius), own);
      addRect(root, w, QRectF(x1 - border, y + kRadius, border, h - y - kRadius), own);
      break;
    }
    case AgentTabLine::Footer: {
      // The bottom edge, and the line a dragged category would land after.
      const double bottom = h - (line_.depth <= 0 ? 12 : 0);
      // An outermost box ends 12 above the line's bottom, which leaves a gap before the next; a
      // nested one uses the full height. At a height of 30 the edges are at 18 and 30.
      addRect(root, w, QRectF(x0, 0, border, bottom - kRadius), own);
      addRect(root, w, QRectF(x1 - border, 0, border, bottom - kRadius), own);
      addCorner(root, w, Corner::BottomLeft, {x0, bottom - kRadius}, border, own);
      addCorner(root, w, Corner::BottomRight, {x1 - kRadius, bottom - kRadius}, border, own);
      addRect(root, w, QRectF(x0 + kRadius, bottom - border, x1 - x0 - 2 * kRadius, border), own);
      // Added last so that it lies over the bottom edge. It is 3 high, starts 1 above the box's
      // end and reaches 2 below it.
      if (!dropCategoryTarget_.isEmpty() && dropCategoryTarget_ == line_.sectionId)
        addRect(root, w, QRectF(x0, bottom - 1, x1 - x0, 3), palette().accent);
      break;
    }
  }
  return root;
}

}  // namespace nolu
