#pragma once

#include "agents/tab/AgentsTabLayout.h"
#include "agents/tab/AgentsTabModel.h"

#include <QtQml/qqmlregistration.h>
#include <QBasicTimer>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>

namespace nolu {

class AgentsTabModel;
class AgentTabLineItem;

// A focus stop of a line of the agents tab: a tile (objectName "agentTile")
// or a box's chip ("agentSectionChip"). It draws itself (the tile's face or
// the chip, pictures shared by every stop that shows the same), takes the
// keyboard focus, carries the accessible name and role (made once a screen
// reader is running), and turns the pointer into the line's signals: a
// click, a right-click, a 500 ms long press that starts a drag, the moves
// and the release of that drag, a double click, hovering.
class AgentTabSlotItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by its line")
  Q_PROPERTY(bool isChip READ isChip CONSTANT)
  Q_PROPERTY(int slot READ slot CONSTANT)
  Q_PROPERTY(QString agentId READ agentId NOTIFY contentChanged)
  Q_PROPERTY(QString name READ name NOTIFY contentChanged)
  Q_PROPERTY(QString sectionId READ sectionId NOTIFY contentChanged)
  // The tile map of the agent (AgentsTabModel::tileMap); empty for a chip.
  Q_PROPERTY(QVariantMap tileData READ tileData NOTIFY contentChanged)
  Q_PROPERTY(bool draggable READ draggable NOTIFY contentChanged)
  Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

 public:
  AgentTabSlotItem(AgentTabLineItem* line, int slot);
  ~AgentTabSlotItem() override;

  bool isChip() const { return slot_ < 0; }
  int slot() const { return slot_; }
  QString agentId() const;
  QString name() const;
  QString sectionId() const;
  QVariantMap tileData() const;
  bool draggable() const;
  bool dragging() const { return dragging_; }
  QString accessibleName() const;

  // Made when a screen reader runs (at once, or when one starts later).
  void makeAccessible();
  void contentUpdated();
  // The agent's picture the page laid over the tile ("" for none).
  QString pictureUrl() const { return pictureUrl_; }
  void setPictureUrl(const QString& url) { pictureUrl_ = url; }

 Q_SIGNALS:
  void contentChanged();
  void draggingChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseUngrabEvent() override;
  void hoverEnterEvent(QHoverEvent* event) override;
  void hoverLeaveEvent(QHoverEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private Q_SLOTS:
  void accessiblePress();

 private:
  void cancelPress();

  AgentTabLineItem* line_;
  int slot_;
  QBasicTimer hold_;
  Qt::MouseButton pressedButton_ = Qt::NoButton;
  QPointF pressScenePos_;
  bool held_ = false;
  bool dragging_ = false;
  bool accessible_ = false;
  QString pictureUrl_;
};

// One line of the agents tab as one item: the sides of the boxes around it,
// its own box's edge or sides, the category drop line, and its focus stops
// (the chip of a header line, the tiles of a row), made in C++ from the
// line the model holds: no QML object per tile or rail, which the tab, with
// hundreds of tiles, paid for on every opening.
class AgentTabLineItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(nolu::AgentsTabModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged REQUIRED)
  Q_PROPERTY(QString lineKey READ lineKey NOTIFY lineChanged)
  Q_PROPERTY(int kind READ kind NOTIFY lineChanged)
  Q_PROPERTY(int chip READ chip NOTIFY lineChanged)
  Q_PROPERTY(int depth READ depth NOTIFY lineChanged)
  Q_PROPERTY(QString sectionId READ sectionId NOTIFY lineChanged)
  Q_PROPERTY(QString title READ title NOTIFY lineChanged)
  Q_PROPERTY(bool hasChildren READ hasChildren NOTIFY lineChanged)
  Q_PROPERTY(bool acceptsAgents READ acceptsAgents NOTIFY lineChanged)
  Q_PROPERTY(int tileCount READ tileCount NOTIFY lineChanged)
  // The page's drag state: what it highlights and fades.
  Q_PROPERTY(QString dropSection READ dropSection WRITE setDropSection NOTIFY dragStateChanged)
  Q_PROPERTY(QString dropCategoryTarget READ dropCategoryTarget WRITE setDropCategoryTarget NOTIFY dragStateChanged)
  Q_PROPERTY(QString draggedAgentId READ draggedAgentId WRITE setDraggedAgentId NOTIFY dragStateChanged)
  Q_PROPERTY(QString draggedCategoryId READ draggedCategoryId WRITE setDraggedCategoryId NOTIFY dragStateChanged)
  Q_PROPERTY(QQuickItem* hoveredSlot READ hoveredSlot NOTIFY hoveredSlotChanged)
  // What a screen reader adds to a tile's and a category chip's name.
  Q_PROPERTY(QString tileHint READ tileHint WRITE setTileHint NOTIFY hintsChanged)
  Q_PROPERTY(QString chipHint READ chipHint WRITE setChipHint NOTIFY hintsChanged)

 public:
  // Sizes of the boxes (logical pixels), as AgentsTabMetrics lays them out.
  static constexpr double kMargin = 16;
  static constexpr double kInset = 12;
  static constexpr double kPadding = 12;
  static constexpr double kRadius = 12;
  static constexpr double kHeaderEdgeY = 15;

  explicit AgentTabLineItem(QQuickItem* parent = nullptr);
  ~AgentTabLineItem() override;

  AgentsTabModel* model() const { return model_; }
  void setModel(AgentsTabModel* model);
  int index() const { return index_; }
  void setIndex(int index);

  const AgentTabLine& line() const { return line_; }
  QString lineKey() const { return line_.key; }
  int kind() const { return int(line_.kind); }
  int chip() const { return int(line_.chip); }
  int depth() const { return line_.depth; }
  QString sectionId() const { return line_.sectionId; }
  QString title() const { return line_.title; }
  bool hasChildren() const { return line_.hasChildren; }
  bool acceptsAgents() const { return line_.acceptsAgents(); }
  int tileCount() const { return int(line_.tiles.size()); }

  QString dropSection() const { return dropSection_; }
  void setDropSection(const QString& id);
  QString dropCategoryTarget() const { return dropCategoryTarget_; }
  void setDropCategoryTarget(const QString& id);
  QString draggedAgentId() const { return draggedAgentId_; }
  void setDraggedAgentId(const QString& id);
  QString draggedCategoryId() const { return draggedCategoryId_; }
  void setDraggedCategoryId(const QString& id);
  QQuickItem* hoveredSlot() const { return hovered_; }
  QString tileHint() const { return tileHint_; }
  void setTileHint(const QString& hint);
  QString chipHint() const { return chipHint_; }
  void setChipHint(const QString& hint);

  // The line's focus stops: -1 the chip (of a category box), 0.. a tile;
  // null for none.
  Q_INVOKABLE QQuickItem* slotItem(int slot) const;
  // What a drag over x (in the line) would drop onto: {type: "tile",
  // agentId, sectionId, index, item} or {type: "section", sectionId,
  // acceptsAgents, chip}.
  Q_INVOKABLE QVariantMap dropTargetAt(double x) const;

  // Where the tiles of the row sit (in the line).
  double tileSpacing() const;
  QPointF tilePosition(int i) const;
  double leftOf(int level) const { return kMargin + level * kInset; }
  double rightOf(int level) const { return width() - kMargin - level * kInset; }
  QRectF chipRect() const;
  bool chipBeingDragged() const;
  bool tileDragged(const QString& agentId) const;

  // From the stops.
  void slotFocused(AgentTabSlotItem* slot);
  void slotHovered(AgentTabSlotItem* slot, bool inside);

 Q_SIGNALS:
  void modelChanged();
  void indexChanged();
  void lineChanged();
  void dragStateChanged();
  void hoveredSlotChanged();
  void hintsChanged();
  // A stop took the keyboard focus.
  void focused(int slot);
  // A click on a tile, or a screen reader's press on a stop.
  void activated(QQuickItem* slot);
  // A right-click (at the pointer) on a stop.
  void menuRequested(QQuickItem* slot, QPointF at);
  // A long press on a draggable stop, then its moves and the end.
  void dragStarted(QQuickItem* slot, QPointF at);
  void dragMoved(QPointF at);
  void dropped(QPointF at);
  void dragCanceled();
  // A double click on a category's chip.
  void renameRequested();
  // A tile of an agent with a picture: the page lays it over the face.
  void pictureWanted(QQuickItem* tile, const QString& url);

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  void reload();
  void apply(const AgentTabLine& next);
  void placeSlots();
  void updateSlotLooks();
  QColor frameColour(const QString& id) const;

  QPointer<AgentsTabModel> model_;
  int index_ = -1;
  AgentTabLine line_;
  bool applied_ = false;
  AgentTabSlotItem* chipSlot_ = nullptr;
  QList<AgentTabSlotItem*> tiles_;
  QPointer<QQuickItem> hovered_;
  QString dropSection_;
  QString dropCategoryTarget_;
  QString draggedAgentId_;
  QString draggedCategoryId_;
  QString tileHint_;
  QString chipHint_;
  QMetaObject::Connection themeConnection_;
};

}  // namespace nolu
