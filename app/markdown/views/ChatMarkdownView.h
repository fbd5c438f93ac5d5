#pragma once

#include <QtQmlIntegration/qqmlintegration.h>
#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QQmlProperty>
#include <QQuickPaintedItem>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>
#include <QVariantMap>

#include "markdown/views/ChatMarkdownResult.h"
#include "markdown/views/MarkdownBodyLayout.h"
#include "markdown/views/MarkdownLayoutCache.h"
#include "markdown/views/MarkdownViewServices.h"

namespace nolu {

class MarkdownBodyBand;
class MarkdownMediaModel;

// Bodies taller than this draw only the band around the window's view into
// a child item: a texture of a whole 500,000 px body took gigabytes.
inline constexpr qreal kMarkdownWholeBodyPaintHeight = 4096;

// The markdown body of one message: the node tree laid out by one item (text
// pieces, code blocks, tables that scroll sideways, task boxes, footnotes)
// with one selection across all of it. A result that does not use markdown
// (a streaming reply, a plain fallback) shows as its plain text.
class ChatMarkdownView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // The services the body acts with (copy, open, save); set by whoever
  // places the body.
  Q_PROPERTY(nolu::MarkdownViewServices* services READ services WRITE setServices NOTIFY servicesChanged REQUIRED)
  Q_PROPERTY(nolu::ChatMarkdownResult result READ result WRITE setResult NOTIFY resultChanged)
  // A text to show as it stands (no markdown); setting it replaces the result.
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY resultChanged)
  Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
  Q_PROPERTY(qreal textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)
  Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY messageIdChanged)
  Q_PROPERTY(bool selectable READ selectable WRITE setSelectable NOTIFY selectableChanged)
  Q_PROPERTY(bool agentSender READ agentSender WRITE setAgentSender NOTIFY agentSenderChanged)
  // Message bodies show HTML-like content as plain text; a file preview
  // turns this off and gets the lenient renderer instead.
  Q_PROPERTY(bool allowPlainTextFallback READ allowPlainTextFallback WRITE setAllowPlainTextFallback NOTIFY
                 allowPlainTextFallbackChanged)
  // A ChatMarkdownRenderMode (AppEnums).
  Q_PROPERTY(int renderMode READ renderMode NOTIFY layoutChanged)
  // The body's text as copying and screen readers read it.
  Q_PROPERTY(QString plainText READ plainText NOTIFY layoutChanged)
  // Whether Tab has anything to stop on in the body (a link, or a formula's,
  // table's or drawing's button): a body without one is no stop of its own.
  Q_PROPERTY(bool hasFocusStops READ hasFocusStops NOTIFY layoutChanged)
  Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
  // The target of the link under the pointer or with keyboard focus.
  Q_PROPERTY(QString hoveredLink READ hoveredLink NOTIFY hoveredLinkChanged)
  // The pictures, videos and audio cards of the body, in reading order:
  // [{kind ("image", "video", "audio"), src, alt, title, poster, x, y,
  // width, height}], each shown by a view of the body's.
  Q_PROPERTY(QVariantList mediaBlocks READ mediaBlocks NOTIFY layoutChanged)
  // The same as a model whose rows move when only the layout changes.
  Q_PROPERTY(QObject* mediaModel READ mediaModel CONSTANT)
  // The width the body's text was laid out at, and the narrowest width at
  // which that layout stands as it is (its widest laid-out line, or the
  // laid-out width when anything follows the width); -1 while the body has
  // no layout of its result. Anywhere between the two the body keeps its
  // layout: a bubble laid out at its source's width may narrow to it.
  Q_PROPERTY(qreal layoutWidth READ layoutWidth NOTIFY fitChanged)
  Q_PROPERTY(qreal fitWidth READ fitWidth NOTIFY fitChanged)

 public:
  explicit ChatMarkdownView(QQuickItem* parent = nullptr);
  ~ChatMarkdownView() override;

  MarkdownViewServices* services() const { return services_; }
  void setServices(MarkdownViewServices* services);
  ChatMarkdownResult result() const { return result_; }
  void setResult(const ChatMarkdownResult& result);
  QString text() const { return result_.normalizedText(); }
  void setText(const QString& text);
  QColor textColor() const { return textColor_; }
  void setTextColor(const QColor& color);
  qreal textScale() const { return textScale_; }
  void setTextScale(qreal scale);
  QString messageId() const { return messageId_; }
  void setMessageId(const QString& id);
  bool selectable() const { return selectable_; }
  void setSelectable(bool on);
  bool agentSender() const { return agentSender_; }
  void setAgentSender(bool on);
  bool allowPlainTextFallback() const { return allowPlainTextFallback_; }
  void setAllowPlainTextFallback(bool on);
  int renderMode() const { return int(mode_); }
  QString plainText() const { return layout_.plainText(); }
  QString selectedText() const;
  QString hoveredLink() const { return hoveredLink_; }

  Q_INVOKABLE void selectAll();
  Q_INVOKABLE void clearSelection();
  // Puts the selection on the clipboard; answers whether there was one.
  Q_INVOKABLE bool copySelection();
  // The code block's copy button (index in reading order).
  Q_INVOKABLE bool copyCodeBlock(int index);
  Q_INVOKABLE int codeBlockCount() const { return int(layout_.codeBlocks().size()); }
  Q_INVOKABLE QRectF codeCopyButtonRect(int index) const;
  Q_INVOKABLE bool codeBlockHighlighted(int index) const;
  Q_INVOKABLE int linkCount() const { return int(layout_.linkOrder().size()); }
  Q_INVOKABLE QRectF linkRect(int index) const;
  Q_INVOKABLE QString focusedLink() const;
  bool hasFocusStops() const { return focusStopCount() > 0; }
  // Display formulas, in reading order: the download button, whether the
  // formula is typeset yet, and whether its export runs.
  Q_INVOKABLE int mathBlockCount() const { return int(layout_.mathBlocks().size()); }
  Q_INVOKABLE QRectF mathDownloadButtonRect(int index) const;
  Q_INVOKABLE QRectF mathBoundaryRect(int index) const;
  Q_INVOKABLE bool mathBlockTypeset(int index) const;
  Q_INVOKABLE bool mathBlockExporting(int index) const { return exportingMath_.contains(index); }
  // The download button: opens the export preview, which shows the block
  // rendered after the next frame and saves it on request. Answers false
  // (and does nothing) while that block's export runs, which is until the
  // preview closes.
  Q_INVOKABLE bool downloadMathImage(int index);
  // Tables, in reading order: the download button of the title row and
  // whether its export runs; the download works as the formula's.
  Q_INVOKABLE int tableBlockCount() const { return int(layout_.tableBlocks().size()); }
  Q_INVOKABLE QRectF tableDownloadButtonRect(int index) const;
  Q_INVOKABLE bool tableBlockExporting(int index) const { return exportingTables_.contains(index); }
  Q_INVOKABLE bool downloadTableImage(int index);
  // Diagrams: the view button renders the whole drawing and opens its preview.
  Q_INVOKABLE int diagramBlockCount() const { return int(layout_.diagramBlocks().size()); }
  Q_INVOKABLE QRectF diagramViewButtonRect(int index) const;
  Q_INVOKABLE bool diagramBlockExporting(int index) const { return exportingDiagrams_.contains(index); }
  Q_INVOKABLE bool viewDiagramImage(int index);
  // The diagram whose drawing is at `p`, or -1; the one whose button has the
  // keyboard, or -1.
  Q_INVOKABLE int diagramIndexAt(const QPointF& p) const;
  Q_INVOKABLE int focusedDiagram() const;
  // A diagram's menu: its source to the clipboard (as its copy button), its
  // whole drawing saved as a PNG file (painted on a worker), told by a toast.
  Q_INVOKABLE bool copyDiagramSource(int index);
  Q_INVOKABLE bool saveDiagramImage(int index);
  // A zoomable diagram's zoom: {scale, minScale, maxScale, registered}, and
  // its step actions (answer false when it has none).
  Q_INVOKABLE QVariantMap diagramZoom(int index) const;
  Q_INVOKABLE bool diagramZoomIn(int index);
  Q_INVOKABLE bool diagramZoomOut(int index);
  // Whether a point is over a drawing: long presses and right clicks there
  // stay in the drawing and open no menu around it.
  Q_INVOKABLE bool diagramAreaAt(const QPointF& p) const;
  const DiagramViewportState* diagramViewportState(int index) const;
  // The move of a drawing to its changed values while it runs, or null.
  QVariantAnimation* diagramTransition(int index) const;
  // Where a text position of plainText() is drawn (its line's rectangle).
  Q_INVOKABLE QPointF pointOfTextPosition(int position) const;
  QVariantList mediaBlocks() const;
  QObject* mediaModel() const;
  qreal layoutWidth() const;
  qreal fitWidth() const;
  // A picture of the body was measured: it is laid out at its real size.
  Q_INVOKABLE void imageMeasured(const QString& src);
  // Between these two calls the body lays nothing out; the second lays it
  // out once, at the width it has by then, if anything asked for a layout
  // meanwhile or the width moved. A list row given another message holds
  // its body while the row's bindings settle the bubble's width, so the
  // new body is laid out (or taken from the cache) at its own width only.
  Q_INVOKABLE void holdLayout() { layoutHeld_ = true; }
  Q_INVOKABLE void releaseLayout();

  const MarkdownBodyLayout& bodyLayout() const { return layout_; }
  void paint(QPainter* painter) override;
  // The part of the body drawn by the band (empty while the body draws itself whole).
  QRectF bandRect() const;
  // `apart`: see MarkdownBodyLayout::paint.
  void paintBody(QPainter* painter, const QRectF& exposed, bool apart = false) const;

 signals:
  void servicesChanged();
  void resultChanged();
  void textColorChanged();
  void textScaleChanged();
  void messageIdChanged();
  void selectableChanged();
  void agentSenderChanged();
  void allowPlainTextFallbackChanged();
  void layoutChanged();
  void fitChanged();
  void selectionChanged();
  void hoveredLinkChanged();
  // A link the user activated, already checked against the allowed schemes.
  // When nothing listens, the body opens web, mail and phone links itself.
  void linkActivated(const QString& url);
  // A card link inside the text: "href", "kind", "label" and "fromAgent".
  // A person's card only gets here for cards that open what they show.
  void cardActivated(const QVariantMap& card);
  // A selection made in the body was cleared.
  void selectionCleared();
  // A formula's preview closed: the last file saved from it, or empty.
  void mathExportFinished(int index, const QString& path);
  // A table's preview closed: the last file saved from it, or empty.
  void tableExportFinished(int index, const QString& path);
  // A diagram's preview closed: the last file saved from it, or empty.
  void diagramExportFinished(int index, const QString& path);
  // The Menu key or Shift+F10 on a diagram's button: its menu, at `at`.
  void diagramMenuRequested(int index, const QPointF& at);
  // A save from the menu ended: the file written, or empty.
  void diagramSaveFinished(int index, const QString& path);

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void updatePolish() override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void componentComplete() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseUngrabEvent() override;
  void hoverMoveEvent(QHoverEvent* event) override;
  void hoverLeaveEvent(QHoverEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void relayout();
  // Whether the layout shown stands at width `w` (see fitWidth).
  bool layoutHoldsAt(qreal w) const;
  void notifyFit();
  void buildLayout(MarkdownBodyLayout::Input& input, const ChatMarkdownRenderResultPtr& r);
  // What follows a new layout, built or taken: sizes, waiting work, focus,
  // the screen reader's text, media; `before` is the old plain text.
  void finishLayout(const QString& before);
  MarkdownLayoutStyle layoutStyle() const;
  // Hands the laid-out body to the layout cache (when it can be held) and
  // leaves the view without one.
  void stashLayout();
  // Takes the layout of the current result from the cache; whether one was
  // there.
  bool takeCachedLayout(const MarkdownLayoutStyle& style);
  // Hands each diagram card its zoom state (kept across layouts) and lays
  // out its viewport.
  void syncDiagramStates();
  void rescaleDiagram(int index);
  void dragDiagramBar(qreal x);
  DiagramViewportState* zoomableDiagramAt(const QPointF& p, int* index = nullptr);
  // The drawing's tip under `p` (body coordinates), or none.
  void showDiagramToolTipAt(const QPointF& p);
  void startDiagramTransition(int index, const DiagramTransition& transition);
  // The index of the drawing that keeps its own scale under `p`, or -1.
  int scaledDiagramAt(const QPointF& p) const;
  bool diagramKey(int index, QKeyEvent* event);
  QCoro::Task<> runDiagramSave(int index);
  // Repaints what shows the body: the item itself or its band.
  void repaint();
  void updateBand();
  void onHighlighted(const QString& key);
  void onMathRendered(const QString& key);
  void onDiagramLaidOut(const QString& key);
  void onDiagramPainted(const MermaidDiagramScene* scene);
  void syncDiagramPictures();
  // One step of shaping the text at the body's end that waits for it.
  void shapeStep();
  enum class ExportKind { math, table, diagram };
  QCoro::Task<> runBlockExport(ExportKind kind, int index);
  void setSelection(int anchor, int cursor, bool byUser);
  int globalPosition(const MarkdownHit& hit) const;
  void activateLink(const MarkdownBodyLink& link);
  void setHoveredLink(const QString& href, const QPointF& at);
  void setHoveredHref(const QString& href);
  void updateAccessibleText();
  void showToolTip(const QString& text, const QPointF& at);
  void showContextMenu(const QPointF& at);
  bool moveLinkFocus(bool forward);
  // Tab stops in reading order: the links and the formulas' download
  // buttons; `math` tells which, `index` counts within its kind.
  struct FocusStop {
    bool math = false;
    bool table = false;
    int index = -1;
    bool diagram = false;
    bool isButton() const { return math || table || diagram; }
  };
  std::vector<FocusStop> focusStops() const;
  int focusStopCount() const { return linkCount() + mathBlockCount() + tableBlockCount() + diagramBlockCount(); }
  QRectF focusStopRect(const FocusStop& stop) const;
  FocusStop focusedStop() const;

  QPointer<MarkdownViewServices> services_;
  ChatMarkdownResult result_;
  QColor textColor_{0x1f, 0x23, 0x29};
  qreal textScale_ = 1.0;
  QString messageId_;
  bool selectable_ = true;
  bool agentSender_ = false;
  bool allowPlainTextFallback_ = true;
  ChatMarkdownRenderMode mode_ = ChatMarkdownRenderMode::fallbackPlainText;
  std::optional<ChatMarkdownDocument> lenientDocument_;
  MarkdownBodyLayout layout_;
  MarkdownBodyBand* band_ = nullptr;
  QMetaObject::Connection frameConnection_;
  qreal laidOutWidth_ = -1;
  std::pair<qreal, qreal> notifiedFit_{-1, -1};
  bool layoutHeld_ = false;
  bool layoutPending_ = false;  // a layout asked for while held
  // What layout_ was made from: the result and the style.
  ChatMarkdownRenderResultPtr laidOutResult_;
  MarkdownLayoutStyle laidOutStyle_;
  QMetaObject::Connection highlightConnection_;
  QMetaObject::Connection mathConnection_;
  QMetaObject::Connection diagramConnection_;
  QMetaObject::Connection pictureConnection_;
  QTimer shapeTimer_;
  QSet<int> exportingMath_;
  QSet<int> exportingTables_;
  QSet<int> exportingDiagrams_;
  QSet<int> savingDiagrams_;
  // One per diagram card in reading order: its zoom registry and, for a
  // zoomable drawing, the state of its viewport.
  struct DiagramBlockState {
    ZoomRegistry registry;
    std::unique_ptr<DiagramViewportState> viewport;
    std::unique_ptr<ZoomedChartState> chart;  // a drawing that keeps its own scale
    int wheelAngle = 0;                       // Ctrl + wheel turned short of a step
    // The drawing last shown (and of which message), and the move to the
    // one that replaced it.
    std::shared_ptr<const MermaidDiagramScene> shown;
    QString shownMessage;
    std::unique_ptr<QVariantAnimation> transition;
    ~DiagramBlockState() {
      viewport.reset();
      chart.reset();
      registry.release();
    }
  };
  std::vector<std::unique_ptr<DiagramBlockState>> diagramStates_;
  DiagramViewportState* panning_ = nullptr;  // a drag on a drawing moves it
  int barDrag_ = -1;                         // the box whose sideways bar is dragged
  qreal barGrab_ = 0;                        // where in the thumb it was taken
  bool panStarted_ = false;
  QPointF panLast_;
  quint64 bodyGeneration_ = 0;
  int anchor_ = 0;
  int cursor_ = 0;
  bool hadSelection_ = false;
  bool pressing_ = false;
  bool dragged_ = false;
  bool doubleClicked_ = false;
  QPointF pressPos_;
  int focusedLink_ = -1;
  QString hoveredLink_;
  QPointer<QObject> toolTip_;
  QString toolTipText_;  // the tip last asked for; empty while none is
  QPointer<QObject> menu_;
  // The attached Accessible properties, looked up by name once (the
  // view's context does not change).
  struct AccessibleProperties {
    QQmlProperty role, name, focusable;
  };
  std::unique_ptr<AccessibleProperties> accessible_;
  // The model, made when first asked for.
  MarkdownMediaModel* mediaModel_ = nullptr;
  // The views of the body's media, in reading order, each in the room its
  // layout keeps for it: a new layout of the same media moves them (loaded,
  // playing), other media replace them. Made from their files' components,
  // one per engine, only for what the body holds.
  std::vector<QPointer<QQuickItem>> mediaViews_;
  std::vector<MarkdownMediaBlock> shownMedia_;
  void syncMediaViews();
  QQuickItem* makeMediaView(const MarkdownMediaBlock& block);
};

}  // namespace nolu
