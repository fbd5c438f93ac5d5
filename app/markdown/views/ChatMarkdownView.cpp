/*
 * Shows one message body as a Qt Quick item: it lays a render result out, paints it and handles
 * selection, links, keyboard stops, diagram zoom and image exports. A new result, width or style
 * leads to relayout(), which takes a body from the shared cache or builds one; finishLayout() then
 * brings sizes, connections, diagram states and media items in line with it. Highlighted code,
 * formulas and diagrams arrive later through slots that lay out or repaint again. Exports are
 * coroutines that may outlive the view or its body, so they hold a guarded pointer and compare
 * bodyGeneration_ before touching the layout.
 */
#include "markdown/views/ChatMarkdownView.h"

#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/FrameScheduler.h"
#include "core/PoolFuture.h"
#include "core/i18n/Translations.h"
#include "core/media/MeasuredImageSizes.h"
#include "core/memory/RenderWorkers.h"
#include "core/platform/Clipboard.h"
#include "core/text/ProseMeasure.h"
#include "core/theme/AppTheme.h"
#include "core/toast/ToastService.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/BlockImageExport.h"
#include "markdown/views/CodeHighlighter.h"
#include "markdown/views/DiagramLayouts.h"
#include "markdown/views/ImageExportPreview.h"
#include "markdown/views/MarkdownMediaModel.h"
#include "markdown/views/MathBlockService.h"
#include "markdown/views/SoftwareCanvasNode.h"
#include "media/MediaViews.h"
#include "mermaid/views/MermaidDiagramView.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <cmath>
#include <limits>
#include <memory>
#include <tuple>

namespace nolu {
namespace {

// The two colours a layout takes from the theme. The text colour is not among them: it comes from
// the view's own property, since it depends on the bubble.
struct MarkdownViewThemeColors {
  QColor accent;
  QColor headerBackground;
};

// The shown theme's (views lay out again when it changes).
MarkdownViewThemeColors markdownViewTheme() {
  const AppPalette& colours = currentAppTheme().colours;
  return MarkdownViewThemeColors{colours.accent, colours.surfaceMuted};
}

// The blocks' download buttons.
QString markdownViewMathDownloadTip() { return i18n("markdown_math_download_tip"); }
QString markdownViewDiagramViewTip() { return i18n("markdown_mermaid_view_tip"); }
QString markdownViewTableDownloadTip() { return i18n("markdown_table_download_tip"); }

// Wide enough that nothing wraps: the body's natural width.
constexpr qreal kUnboundedWidth = 100000;

// Saves a previewed block; `savedPath` keeps the file for the view's
// signal. A view that is gone shows no toast (the file is still written).
bool markdownViewSaveBlockPng(const QPointer<ChatMarkdownView>& view, Clock& clock, const QByteArray& bytes,
                              const std::shared_ptr<QString>& savedPath, const BlockExportTexts& texts) {
  const ExportSaveResult result = saveExportPng(bytes, texts, clock.nowMs());
  if (!result.path) {
    diagnosticLog(texts.logLine + result.error);
    if (view) showToast(texts.saveFailed);
    return false;
  }
  *savedPath = *result.path;
  // The path was stored just above, so savedPath tells of a written file even where this returns
  // false for a view that is gone.
  if (!view) return false;
  showToast(texts.saved.arg(*result.path), false);
  return true;
}

// Bands move in steps and reach one window height beyond the view, so that
// scrolling repaints them only now and then.
constexpr qreal kBandStep = 512;

}  // namespace

// Draws the part of a tall body around the window's view.
class MarkdownBodyBand : public QQuickPaintedItem {
 public:
  // The band is a child item of the body, so its x and y are positions in the body.
  explicit MarkdownBodyBand(ChatMarkdownView* body) : QQuickPaintedItem(body), body_(body) { setAntialiasing(true); }
  void paint(QPainter* painter) override {
    // The painter starts at the band's own corner. Shifting it back by the band's position lets
    // the body paint in its own coordinates: with the band at y 1024, what the body draws at 1030
    // lands at 6.
    const QRectF band(x(), y(), width(), height());
    painter->translate(-band.topLeft());
    body_->paintBody(painter, band);
  }

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override {
    // With the hardware renderer the painted item's own node does the work; the software renderer
    // gets a node that repaints just the exposed part.
    if (!usesSoftwareScene(this)) return QQuickPaintedItem::updatePaintNode(old, data);
    return updateSoftwarePaintNode(
        this, old,
        [this](QPainter* painter, const QRectF& exposed, bool apart) {
          const QRectF band(x(), y(), width(), height());
          painter->translate(-band.topLeft());
          body_->paintBody(painter, exposed.isEmpty() ? band : exposed.translated(band.topLeft()), apart);
        },
        [this](const QRectF& exposed) {
          // The exposed part comes in band coordinates and the layout knows body coordinates, so
          // it is moved there for the question and the areas are moved back for the answer.
          std::vector<QRectF> areas = body_->bodyLayout().gammaBlendedAreas(exposed.translated(position()));
          for (QRectF& r : areas) r.translate(-position());
          return areas;
        });
  }

 private:
  // The body is the band's parent and deletes it, so this plain pointer holds for as long as the
  // band is in use.
  ChatMarkdownView* body_;
};

// A tall body draws through its band and a short one by itself, so a change of what is shown has
// to reach both.
void ChatMarkdownView::repaint() {
  update();
  if (band_ && band_->isVisible()) band_->update();
}

// In body coordinates, and empty while no band is shown.
QRectF ChatMarkdownView::bandRect() const {
  return band_ && band_->isVisible() ? QRectF(band_->x(), band_->y(), band_->width(), band_->height()) : QRectF();
}

// Chooses between a body that paints itself whole and one painted through a band around the
// visible part. It runs on a change of size or window and, while the body is tall, before each
// frame, so it has to be cheap when nothing moved.
void ChatMarkdownView::updateBand() {
  const bool tall = height() > kMarkdownWholeBodyPaintHeight && window();
  // While the band draws, the body has no contents of its own, which spares a surface as high as
  // the whole message.
  setFlag(ItemHasContents, !tall);
  if (!tall) {
    if (band_) band_->setVisible(false);
    if (frameConnection_) disconnect(frameConnection_);
    frameConnection_ = {};
    return;
  }
  if (!band_) band_ = new MarkdownBodyBand(this);
  if (!frameConnection_) {
    // A body learns of its own scrolling only by looking before each frame.
    frameConnection_ = connect(window(), &QQuickWindow::afterAnimating, this, &ChatMarkdownView::updateBand);
  }
  // The window's rectangle in body coordinates: its top is negative while the body starts below
  // the window's upper edge.
  const QRectF view = mapRectFromScene(QRectF(QPointF(0, 0), QSizeF(window()->size())));
  const qreal reach = std::max<qreal>(view.height(), kBandStep);
  // Both edges are rounded outwards to steps of 512. With a window 800 high showing the body from
  // 2000 to 2800, the reach is 800: the top is 1200 rounded down to 1024 and the bottom 3600
  // rounded up to 4096, or the body's end if that comes first.
  const qreal top = std::max<qreal>(0, std::floor((view.top() - reach) / kBandStep) * kBandStep);
  const qreal bottom = std::min(height(), std::ceil((view.bottom() + reach) / kBandStep) * kBandStep);
  // For a body wholly outside the window the bottom can lie above the top; a height of 1 keeps the
  // item's size valid.
  const QRectF band(0, top, width(), std::max<qreal>(bottom - top, 1));
  // Scrolling within a step gives the same band again. Leaving here avoids a repaint on every
  // frame.
  if (band_->isVisible() && bandRect() == band) return;
  band_->setPosition(band.topLeft());
  band_->setSize(band.size());
  band_->setVisible(true);
  band_->update();
}

// The frame connection belongs to one window, so it is dropped on every change of window and
// updateBand() makes it again for the new one if the body is tall.
void ChatMarkdownView::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickPaintedItem::itemChange(change, data);
  if (change != ItemSceneChange) return;
  if (frameConnection_) disconnect(frameConnection_);
  frameConnection_ = {};
  if (data.window) updateBand();
}

// stashLayout() stops at an empty laidOutResult_, and that is what keeps the old body out of the
// new services' cache.
void ChatMarkdownView::setServices(MarkdownViewServices* services) {
  if (services_ == services) return;
  services_ = services;
  // The body shown was laid out for the others' rules: not held by these.
  laidOutResult_.reset();
  emit servicesChanged();
}

ChatMarkdownView::ChatMarkdownView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
  setAcceptHoverEvents(true);
  setActiveFocusOnTab(true);
  setAntialiasing(true);
  // A turn of the event loop per step: frames and input come between them.
  shapeTimer_.setSingleShot(true);
  shapeTimer_.setInterval(0);
  connect(&shapeTimer_, &QTimer::timeout, this, &ChatMarkdownView::shapeStep);
  // Theme colours are written into the layout's styles, so painting again without a new layout
  // would keep the old accent in links and inline code.
  connect(&AppThemeState::instance(), &AppThemeState::changed, this, [this] {
    relayout();
    update();
  });
}

ChatMarkdownView::~ChatMarkdownView() {
  // A row that goes leaves its body for the row that shows it next.
  if (!QCoreApplication::closingDown()) stashLayout();
  if (toolTip_) delete toolTip_.data();
  if (menu_) delete menu_.data();
}

// The text is wrapped in a plain result and goes the way of any other. Results compare by pointer,
// so a new one for the same text would count as a change and clear the selection; the test in
// front prevents that.
void ChatMarkdownView::setText(const QString& text) {
  if (result_.get() && !result_.shouldUseMarkdown() && result_.normalizedText() == text) return;
  setResult(
      ChatMarkdownResult(std::make_shared<const ChatMarkdownRenderResult>(ChatMarkdownRenderResult::plainText(text))));
}

void ChatMarkdownView::setResult(const ChatMarkdownResult& result) {
  if (result == result_) return;
  result_ = result;
  lenientDocument_.reset();
  // Exports under way belong to the blocks of the old body.
  exportingMath_.clear();
  exportingTables_.clear();
  exportingDiagrams_.clear();
  // An export or save keeps the number it started with. When the numbers differ at its end, the
  // index it holds no longer names its block, and it leaves the layout alone.
  ++bodyGeneration_;
  // Selection and focus are positions in the old body and mean nothing in the new one.
  anchor_ = cursor_ = 0;
  hadSelection_ = false;
  focusedLink_ = -1;
  relayout();
  // relayout() returns early for a view that is not complete yet, so the fit is reported here as
  // well: the old result's fit no longer holds in either case.
  notifyFit();
  emit resultChanged();
  emit selectionChanged();
}

void ChatMarkdownView::setTextColor(const QColor& color) {
  if (color == textColor_) return;
  textColor_ = color;
  relayout();
  emit textColorChanged();
}

void ChatMarkdownView::setTextScale(qreal scale) {
  if (qFuzzyCompare(scale, textScale_)) return;
  textScale_ = scale;
  relayout();
  emit textScaleChanged();
}

void ChatMarkdownView::setMessageId(const QString& id) {
  if (id == messageId_) return;
  messageId_ = id;
  // Another message (a reused delegate): its drawings start unscrolled and
  // move from nothing of the one before, whichever of result and id came first.
  for (std::size_t i = 0; i < layout_.diagramBlocks().size() && i < diagramStates_.size(); ++i) {
    MarkdownScrollBox& box = layout_.boxes()[std::size_t(layout_.diagramBlocks()[i].box)];
    box.x = box.y = 0;
    // Deleting the animation means its finished handler does not run, so the layout's transition
    // is ended by hand in the same turn.
    diagramStates_[i]->transition.reset();
    diagramStates_[i]->shownMessage = id;
    layout_.setDiagramTransition(int(i), nullptr, 1);
  }
  // A chart zoomed in the other message starts at its first scale again.
  bool rescaled = false;
  for (auto& state : diagramStates_) {
    // A scale within 0.001 of the lowest counts as not zoomed and its state is kept. A zoomed
    // chart loses its state, and the layout below makes a new one.
    if (!state->chart || std::abs(state->chart->scale() - state->chart->limits().minScale) < 0.001) continue;
    state->chart.reset();
    rescaled = true;
  }
  if (rescaled) relayout();
  repaint();
  emit messageIdChanged();
}

void ChatMarkdownView::setSelectable(bool on) {
  if (on == selectable_) return;
  selectable_ = on;
  // Without selection nothing of it stays: no highlight, no callback later.
  if (!on) {
    anchor_ = cursor_ = 0;
    hadSelection_ = false;
    repaint();
    emit selectionChanged();
  }
  emit selectableChanged();
}

void ChatMarkdownView::setAgentSender(bool on) {
  if (on == agentSender_) return;
  agentSender_ = on;
  // The sender decides only what card links do: a body without one lays out
  // the same (a reused row switching senders would lay its old body out
  // again just before it gets the new one).
  bool cards = false;
  for (const auto& piece : layout_.pieces())
    for (const auto& link : piece.links) cards = cards || !link.cardKind.isEmpty();
  // Without card links the layout stands, but the recorded style has to follow the sender: the
  // body goes into the cache under that style and would otherwise be filed for the wrong one.
  if (cards || !laidOutResult_)
    relayout();
  else
    laidOutStyle_.agentSender = on;
  emit agentSenderChanged();
}

void ChatMarkdownView::setAllowPlainTextFallback(bool on) {
  if (on == allowPlainTextFallback_) return;
  allowPlainTextFallback_ = on;
  relayout();
  emit allowPlainTextFallbackChanged();
}

void ChatMarkdownView::componentComplete() {
  // Setters called before this point stored their values without a layout, so the first one
  // happens here.
  QQuickPaintedItem::componentComplete();
  relayout();
  // finishLayout() writes the accessible text when the plain text changed, which an empty body
  // does not do. Writing it here gives such a body its role and name too.
  updateAccessibleText();
}

void ChatMarkdownView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) updateBand();
  if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width()) && !layoutHoldsAt(newGeometry.width())) {
    // In a window the new width is laid out before the frame (updatePolish):
    // a reused row gets its new width before its new message, and laid out
    // now its old body would be laid out once more for nothing.
    if (window() && isComponentComplete() && newGeometry.width() > 0)
      polish();
    else
      relayout();
  }
}

// The width is tested again because more changes may have come since polish() was called, and the
// last of them may suit the layout that stands.
void ChatMarkdownView::updatePolish() {
  QQuickPaintedItem::updatePolish();
  // A new width, or a body taken from the cache at another width than the
  // one it settled at.
  if (isComponentComplete() && width() > 0 && !layoutHoldsAt(width())) relayout();
}

// Gives -1 unless the layout belongs to the result now set and no held layout is waiting. Code
// outside can then tell a width that describes this body from one left by the body before.
qreal ChatMarkdownView::layoutWidth() const {
  return laidOutResult_ && laidOutResult_ == result_.get() && !layoutPending_ && laidOutWidth_ > 0 ? laidOutWidth_ : -1;
}

qreal ChatMarkdownView::fitWidth() const {
  // Taken from the cache, the layout was made at the width it was stored at.
  return layoutWidth() > 0 && qFuzzyCompare(layout_.laidOutWidth(), laidOutWidth_) ? layout_.fitWidth() : -1;
}

// Whether the layout can stay as it is at this width: at the width it was made for, or narrower
// down to its fit. Laid out at 600 with a fit of 420, it holds at 500, but at 410 or 650 it has to
// be made again.
bool ChatMarkdownView::layoutHoldsAt(qreal w) const {
  if (qFuzzyCompare(w, laidOutWidth_)) return true;
  const qreal fit = fitWidth();
  return fit > 0 && w >= fit - 0.01 && w < laidOutWidth_;
}

// Both values are derived from several members and have no setter to signal from. The pair last
// told is kept, and the signal goes out when it differs.
void ChatMarkdownView::notifyFit() {
  const std::pair<qreal, qreal> now{layoutWidth(), fitWidth()};
  if (now == notifiedFit_) return;
  notifiedFit_ = now;
  emit fitChanged();
}

// Gathers what makes one result lay out differently apart from its width; the cache is asked with
// it. Anything new that the layout depends on belongs here too, or a body made under the old value
// could be shown. It reads mode_, so relayout() chooses the mode before calling this.
MarkdownLayoutStyle ChatMarkdownView::layoutStyle() const {
  const MarkdownViewThemeColors theme = markdownViewTheme();
  MarkdownLayoutStyle style;
  style.textColor = textColor_;
  style.accent = theme.accent;
  style.headerBackground = theme.headerBackground;
  style.textScale = textScale_;
  style.agentSender = agentSender_;
  style.mode = mode_;
  style.texts = markdownLayoutTranslatedTexts();
  style.generation = services_ ? services_->layouts().generation() : 0;
  return style;
}

// Moves the layout into the cache and leaves the view with none, so a second call does nothing. A
// view without services, without a finished layout or with a layout the cache does not accept
// keeps what it has.
void ChatMarkdownView::stashLayout() {
  if (!services_ || !laidOutResult_ || laidOutWidth_ < 0 || !MarkdownLayoutCache::cacheable(layout_)) return;
  services_->layouts().put(
      MarkdownLayoutCache::Entry{std::move(laidOutResult_), laidOutStyle_, laidOutWidth_, std::move(layout_)});
  // The members were moved from; giving them a plain empty state lets the rest of the view read
  // them until the next layout.
  layout_ = MarkdownBodyLayout();
  laidOutResult_.reset();
}

// On false the view's own layout is untouched and relayout() builds one. An entry that is turned
// down here is not put back into the cache.
bool ChatMarkdownView::takeCachedLayout(const MarkdownLayoutStyle& style) {
  if (!services_) return false;
  MarkdownLayoutCache& cache = services_->layouts();
  const qreal w = std::max<qreal>(width(), 0);
  // The exact width is asked for first because such a body can be shown without any further work.
  auto entry = cache.take(result_.get(), style, w);
  // A reused row gets its message before its width: the body laid out at
  // the width it settled at last time is taken, and laid out again before
  // the frame if the row settles elsewhere (updatePolish).
  if (!entry && w > 0 && window()) {
    entry = cache.take(result_.get(), style, std::nullopt);
    // A body stored without a width was laid out unwrapped, which does not suit a row that has
    // one.
    if (entry && entry->width <= 0) entry.reset();
  }
  if (!entry) return false;
  // A picture measured since the body was stored takes its own size: laid
  // out afresh.
  for (const MarkdownMediaBlock& b : entry->layout.mediaBlocks()) {
    if (b.kind != MarkdownMediaBlock::Kind::image || b.sized) continue;
    if (const std::optional<QSize> known = MeasuredImageSizes::app().find(b.src); known && !known->isEmpty())
      return false;
  }
  layout_ = std::move(entry->layout);
  // An entry without a width of its own stands for the width the view has now.
  laidOutWidth_ = entry->width > 0 ? entry->width : width();
  // layoutHoldsAt() cannot be asked here: laidOutResult_ is set after this returns, and until then
  // the fit reads as -1. Its test is written out instead, and a width that fails it is laid out
  // before the frame through polish().
  const qreal fit = layout_.fitWidth();
  if (!qFuzzyCompare(laidOutWidth_, width()) && !(width() >= fit - 0.01 && width() < laidOutWidth_)) polish();
  return true;
}

// Ends a hold on layouts. However many changes came meanwhile, they were noted as one flag and
// cost one layout now. A new width counts even without the flag, since its polish may not have run
// yet.
void ChatMarkdownView::releaseLayout() {
  if (!layoutHeld_) return;
  layoutHeld_ = false;
  const bool widthMoved = width() > 0 && !layoutHoldsAt(width());
  if (!layoutPending_ && !widthMoved) return;
  // Cleared before the layout: while it is set, layoutWidth() answers -1 and finishLayout() would
  // report that as the fit.
  layoutPending_ = false;
  relayout();
}

// Chooses the render mode, takes the body from the cache or builds it, records what it was made
// for and hands over to finishLayout(). It may be called freely: before completion it does
// nothing, and during a hold it leaves a note for releaseLayout().
void ChatMarkdownView::relayout() {
  // A delegate sets its result, width and colours before it completes: one layout then.
  if (!isComponentComplete()) return;
  if (layoutHeld_) {
    layoutPending_ = true;
    // With a layout pending the fit becomes -1, and listeners hear of it at once instead of using
    // the width of a body about to change.
    notifyFit();
    return;
  }
  const ChatMarkdownRenderResultPtr& r = result_.get();
  MarkdownBodyLayout::Input input;
  input.text = r ? r->normalizedText : QString();
  input.sheet = ChatMarkdownStyleSheet::make(textColor_, markdownViewTheme().accent,
                                             markdownViewTheme().headerBackground, textScale_);
  input.agentSender = agentSender_;
  // Prose keeps a line that reads beside a code block or a table that
  // widened the body.
  input.proseWidth = proseMeasure(qRound(14 * textScale_));
  if (services_) input.cardKind = services_->deps().cardKind.function();
  // Plain text is the mode for an empty view and for a result that is not markdown; the choice
  // below needs a markdown result.
  mode_ = ChatMarkdownRenderMode::fallbackPlainText;
  if (r && r->shouldUseMarkdown) {
    mode_ = chooseRenderMode(ChatMarkdownRenderOptions{allowPlainTextFallback_}, r->document, r->semantics);
  }
  input.mode = mode_;
  const MarkdownLayoutStyle style = layoutStyle();
  // Read now because stashLayout() may move the layout away. finishLayout() compares it with the
  // new text to see whether a screen reader has to be told.
  const QString before = layout_.plainText();
  // Another body: the one shown goes to the cache, and the new one may be
  // there already (a list row reused for a message it showed before). A
  // lenient tree is made by the view itself: not held.
  const bool lenient = mode_ == ChatMarkdownRenderMode::fallbackMarkdownWidget && r && !r->document;
  bool taken = false;
  // For the same result, as after a change of colour or width, the cache is not asked: the layout
  // is rebuilt in place so that buildLayout() can carry over scroll positions and a narrowed
  // width.
  if (laidOutResult_ != r) {
    stashLayout();
    taken = r && !lenient && takeCachedLayout(style);
  }
  if (!taken) buildLayout(input, r);
  laidOutResult_ = r;
  laidOutStyle_ = style;
  finishLayout(before);
}

// Fills in the rest of the input for the chosen mode and builds the layout, a second time if a
// narrowed body no longer fits. The document is passed as a pointer into the result or into
// lenientDocument_, and both outlive the build.
void ChatMarkdownView::buildLayout(MarkdownBodyLayout::Input& input, const ChatMarkdownRenderResultPtr& r) {
  if (mode_ == ChatMarkdownRenderMode::nativeAst) {
    input.document = &*r->document;
  } else if (mode_ == ChatMarkdownRenderMode::fallbackMarkdownWidget) {
    if (r->document) {
      input.document = &*r->document;
    } else {
      // Parsed once for a result: setResult() drops it, and later layouts at other widths or
      // colours use it again.
      if (!lenientDocument_ && services_) lenientDocument_ = services_->deps().pipeline.render(input.text).document;
      if (lenientDocument_) input.document = &*lenientDocument_;
    }
  }
  if (services_) input.mediaAllowed = services_->deps().mediaAllowed.function();
  if (services_) input.diagrams = &services_->deps().diagrams;
  input.imageSize = [](const QString& src) { return MeasuredImageSizes::app().find(src); };
  // A diagram without a scale state answers 0.0, which tells the layout that there is no zoom of
  // the reader's to keep.
  input.diagramScale = [this](int index) {
    return index < int(diagramStates_.size()) && diagramStates_[std::size_t(index)]->chart
               ? diagramStates_[std::size_t(index)]->chart->scale()
               : 0.0;
  };
  // A body narrowed to the width its layout stands at is laid out again
  // (colours, a picture measured) at the width it was laid out at, as a
  // bubble gives it: it narrows to the new layout's own fit.
  const bool narrowed =
      width() > 0 && laidOutResult_ == r && !qFuzzyCompare(width(), laidOutWidth_) && layoutHoldsAt(width());
  // Without a width nothing may wrap, so that finishLayout() can take the natural width from the
  // layout.
  const qreal w = width() > 0 ? (narrowed ? laidOutWidth_ : width()) : kUnboundedWidth;
  input.width = w;
  // For an item without a width its own value is recorded and not the unbounded one, so the first
  // real width counts as new and brings a layout.
  laidOutWidth_ = width() > 0 ? w : width();
  // A drawing scrolled inside its box stays where the reader left it while
  // the same message lays out again (streaming, width, colours).
  std::vector<QPointF> scrolled;
  // Read before build() replaces the boxes, and matched by position in the list. A drawing last
  // shown for another message starts at zero.
  for (std::size_t i = 0; i < layout_.diagramBlocks().size() && i < diagramStates_.size(); ++i) {
    const MarkdownScrollBox& box = layout_.boxes()[std::size_t(layout_.diagramBlocks()[i].box)];
    scrolled.push_back(diagramStates_[i]->shownMessage == messageId_ ? QPointF(box.x, box.y) : QPointF());
  }
  // Suppose a body laid out at 600 stands narrowed to 500. It is built at 600 again; a new fit of
  // 480 lets it stand, while a fit of 540 has it built once more at 500.
  layout_.build(input);
  if (narrowed && layout_.fitWidth() > width() + 0.01) {
    // It no longer fits the width it has: laid out there.
    input.width = laidOutWidth_ = width();
    layout_.build(input);
  }
  for (std::size_t i = 0; i < scrolled.size() && i < layout_.diagramBlocks().size(); ++i) {
    MarkdownScrollBox& box = layout_.boxes()[std::size_t(layout_.diagramBlocks()[i].box)];
    // The new content may be smaller than the old offset reaches. The inner limit of 0 keeps the
    // range valid where the content is narrower than its viewport, since std::clamp needs its
    // lower bound not above the upper.
    box.x = std::clamp<qreal>(scrolled[i].x(), 0, std::max<qreal>(0, box.content.width() - box.viewport.width()));
    box.y = std::clamp<qreal>(scrolled[i].y(), 0, std::max<qreal>(0, box.content.height() - box.viewport.height()));
  }
}

// Runs after every layout, whether built or taken from the cache, and makes the rest of the view
// follow it. The parameter is the plain text of the layout before.
void ChatMarkdownView::finishLayout(const QString& before) {
  // The natural width is published just for a body laid out without a width. Rounding up keeps the
  // item from being smaller than its text.
  if (width() <= 0) setImplicitWidth(std::ceil(layout_.naturalWidth()));
  setImplicitHeight(std::ceil(layout_.height()));

  // The highlighter is shared by the views, so a body listens to it while it waits for something;
  // otherwise each finished block would wake every row of the list.
  if (!layout_.pendingHighlights().isEmpty() && !highlightConnection_) {
    highlightConnection_ = connect(&CodeHighlightService::shared(), &CodeHighlightService::highlighted, this,
                                   &ChatMarkdownView::onHighlighted);
  } else if (layout_.pendingHighlights().isEmpty() && highlightConnection_) {
    disconnect(highlightConnection_);
    highlightConnection_ = {};
  }
  if (!layout_.pendingMath().isEmpty() && !mathConnection_) {
    mathConnection_ =
        connect(&MathBlockService::shared(), &MathBlockService::rendered, this, &ChatMarkdownView::onMathRendered);
  } else if (layout_.pendingMath().isEmpty() && mathConnection_) {
    disconnect(mathConnection_);
    mathConnection_ = {};
  }
  // Diagrams laid out on a worker lay the body out again when they are ready;
  // drawn ones show their pictures, painted there when heavy.
  const bool drawsDiagrams = !layout_.pendingDiagrams().empty() || !layout_.diagramBlocks().empty();
  // The two diagram connections are made and dropped together, so testing one answers for both.
  if (drawsDiagrams && services_ && !diagramConnection_) {
    DiagramLayouts& diagrams = services_->deps().diagrams;
    diagramConnection_ = connect(&diagrams, &DiagramLayouts::laidOut, this, &ChatMarkdownView::onDiagramLaidOut);
    pictureConnection_ = connect(&diagrams, &DiagramLayouts::painted, this, &ChatMarkdownView::onDiagramPainted);
  } else if (!drawsDiagrams && diagramConnection_) {
    disconnect(diagramConnection_);
    disconnect(pictureConnection_);
    diagramConnection_ = pictureConnection_ = {};
  }
  // Busy marks live in the layout, which has just been replaced, while the sets tell which exports
  // still run. Without this a button would look free during its export.
  for (const int index : std::as_const(exportingMath_)) layout_.setMathBlockBusy(index, true);
  for (const int index : std::as_const(exportingTables_)) layout_.setTableBlockBusy(index, true);
  for (const int index : std::as_const(exportingDiagrams_)) layout_.setDiagramBlockBusy(index, true);
  // States come before pictures: this call sets the transform of zoomable drawings, and the
  // pictures are chosen by the scale in that transform.
  syncDiagramStates();
  syncDiagramPictures();
  // A long body is shown before all of its text is shaped; the timer does the rest in steps. A
  // body that needs none stops a timer left running by the one before.
  if (layout_.hasPendingShapes())
    shapeTimer_.start();
  else
    shapeTimer_.stop();
  const int length = int(layout_.plainText().size());
  // The new text may be shorter. A selection from 10 to 50 in a text that is now 30 long becomes
  // 10 to 30.
  anchor_ = std::min(anchor_, length);
  cursor_ = std::min(cursor_, length);
  if (focusedLink_ >= focusStopCount()) focusedLink_ = -1;
  if (before != layout_.plainText()) updateAccessibleText();
  repaint();
  // The model exists once mediaModel() was asked for; until then there is nobody to tell.
  if (mediaModel_) mediaModel_->setBlocks(layout_.mediaBlocks());
  syncMediaViews();
  emit layoutChanged();
  notifyFit();
}

void ChatMarkdownView::shapeStep() {
  // Each step shapes a bounded amount, after which heights are more exact and everything below may
  // have moved, hence the new sizes and positions that follow. The timer fires once, so it is
  // started again while text is left.
  const bool more = layout_.shapePending(kMarkdownShapeUnitsPerStep);
  if (width() <= 0) setImplicitWidth(std::ceil(layout_.naturalWidth()));
  setImplicitHeight(std::ceil(layout_.height()));
  repaint();
  // Pictures and players below the shaped text moved with it.
  if (mediaModel_) mediaModel_->setBlocks(layout_.mediaBlocks());
  syncMediaViews();
  if (more) shapeTimer_.start();
}

// The shared service reports every view's code. A key this body does not wait for is none of its
// business and causes no layout.
void ChatMarkdownView::onHighlighted(const QString& key) {
  if (layout_.pendingHighlights().contains(key)) relayout();
}

void ChatMarkdownView::onMathRendered(const QString& key) {
  if (layout_.pendingMath().contains(key)) relayout();
}

void ChatMarkdownView::onDiagramLaidOut(const QString& key) {
  for (const auto& pending : layout_.pendingDiagrams()) {
    if (pending.key == key) {
      relayout();
      // relayout() has just replaced the list this loop walks, so the loop must not go on.
      return;
    }
  }
}

void ChatMarkdownView::onDiagramPainted(const MermaidDiagramScene* scene) {
  for (const auto& block : layout_.diagramBlocks()) {
    if (block.scene.get() == scene) {
      // A finished picture changes no size: exchanging the pictures and painting is enough, where
      // a finished layout of a diagram needs relayout().
      syncDiagramPictures();
      repaint();
      return;
    }
  }
}

// Each drawing's picture at the scale it is shown at and for the part of it
// in view (all of it when that fits in a picture).
void ChatMarkdownView::syncDiagramPictures() {
  if (!services_) return;
  DiagramLayouts& diagrams = services_->deps().diagrams;
  const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const auto& blocks = layout_.diagramBlocks();
  for (int i = 0; i < int(blocks.size()); ++i) {
    const MarkdownDiagramBlock& block = blocks[std::size_t(i)];
    if (!block.scene) continue;
    const MarkdownScrollBox& box = layout_.boxes()[std::size_t(block.box)];
    // The transform's horizontal factor is the scale the drawing is shown at; 1 takes the place of
    // a factor of 0.
    const qreal scale = std::abs(block.transform.m11()) > 0 ? std::abs(block.transform.m11()) : 1.0;
    const QRectF shown(box.x, box.y, box.viewport.width(), box.viewport.height());
    // The visible part of the box is brought back into the drawing's own coordinates. At a scale
    // of 2 without an offset, a viewport 300 wide scrolled by 100 shows 100 to 400, which is 50 to
    // 200 of the drawing.
    const QRectF visible = block.transform.inverted().mapRect(shown);
    auto picture = diagrams.picture(block.scene, scale, ratio, visible, block.surface);
    if (picture != block.picture) layout_.setDiagramPicture(i, std::move(picture));
  }
}

QRectF ChatMarkdownView::mathDownloadButtonRect(int index) const {
  if (index < 0 || index >= mathBlockCount()) return {};
  return layout_.mathBlocks()[std::size_t(index)].downloadButton;
}

QRectF ChatMarkdownView::mathBoundaryRect(int index) const {
  if (index < 0 || index >= mathBlockCount()) return {};
  return layout_.mathBlocks()[std::size_t(index)].boundary;
}

bool ChatMarkdownView::mathBlockTypeset(int index) const {
  if (index < 0 || index >= mathBlockCount()) return false;
  return layout_.mathBlocks()[std::size_t(index)].typeset;
}

// Returns whether an export began; its end is told by mathExportFinished. The index goes into the
// set before the coroutine runs, so a second click is refused and a new layout in between can mark
// the button busy again.
bool ChatMarkdownView::downloadMathImage(int index) {
  if (index < 0 || index >= mathBlockCount() || exportingMath_.contains(index) || !services_) return false;
  exportingMath_.insert(index);
  layout_.setMathBlockBusy(index, true);
  repaint();
  runBlockExport(ExportKind::math, index);
  return true;
}

QRectF ChatMarkdownView::diagramViewButtonRect(int index) const {
  if (index < 0 || index >= diagramBlockCount()) return {};
  return layout_.diagramBlocks()[std::size_t(index)].viewButton;
}

// While its picture is being made the button and the drawing are inert.
bool ChatMarkdownView::viewDiagramImage(int index) {
  if (index < 0 || index >= diagramBlockCount() || exportingDiagrams_.contains(index) || !services_) return false;
  exportingDiagrams_.insert(index);
  layout_.setDiagramBlockBusy(index, true);
  repaint();
  runBlockExport(ExportKind::diagram, index);
  return true;
}

int ChatMarkdownView::diagramIndexAt(const QPointF& p) const {
  const auto& blocks = layout_.diagramBlocks();
  for (int i = 0; i < int(blocks.size()); ++i) {
    if (layout_.boxes()[std::size_t(blocks[std::size_t(i)].box)].viewport.contains(p) ||
        blocks[std::size_t(i)].viewButton.contains(p))
      return i;
  }
  return -1;
}

int ChatMarkdownView::focusedDiagram() const {
  const FocusStop stop = focusedStop();
  return stop.diagram ? stop.index : -1;
}

// Goes through the code block the diagram was made from, so the rule for empty source and the
// toast are those of any other code block.
bool ChatMarkdownView::copyDiagramSource(int index) {
  if (index < 0 || index >= diagramBlockCount()) return false;
  return copyCodeBlock(layout_.diagramBlocks()[std::size_t(index)].codeBlock);
}

// Saves without a preview and without marking the block busy. The set keeps a second save of the
// same drawing from starting before the first has ended.
bool ChatMarkdownView::saveDiagramImage(int index) {
  if (index < 0 || index >= diagramBlockCount() || !services_ || savingDiagrams_.contains(index)) return false;
  savingDiagrams_.insert(index);
  runDiagramSave(index);
  return true;
}

// The whole drawing at the export's pixel ratio, painted and encoded on the
// render workers (a heavy drawing would hold the window), then written as a
// new file in the save folder.
QCoro::Task<> ChatMarkdownView::runDiagramSave(int index) {
  QPointer<ChatMarkdownView> self(this);
  const quint64 generation = bodyGeneration_;
  const BlockExportTexts texts = mermaidDiagramExportTexts();
  Clock& clock = services_->deps().clock;
  // What is needed after the wait is gathered before it. The scene is shared, so the worker can
  // still paint it when the body has moved on to another message.
  const std::shared_ptr<const MermaidDiagramScene> scene = layout_.diagramBlocks()[std::size_t(index)].scene;
  const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const qreal ratio = exportPixelRatio(scene->contentSize(), dpr);
  // The job holds the scene and the ratio and nothing of the view, which may be changed or deleted
  // on the window's thread meanwhile.
  QFuture<QByteArray> painted =
      runOnPool(renderWorkers(), [scene, ratio] { return encodeExportPng(renderMermaidScene(*scene, ratio)); });
  const QByteArray bytes = co_await painted;
  // The view may have been deleted during the wait. In that case no file is written.
  if (!self) co_return;
  self->savingDiagrams_.remove(index);
  auto savedPath = std::make_shared<QString>();
  // Empty bytes mean that the picture could not be made; savedPath then stays empty too.
  if (bytes.isEmpty())
    showToast(texts.saveFailed);
  else
    markdownViewSaveBlockPng(self, clock, bytes, savedPath, texts);
  // The index has a meaning in the body it was started for, so a view that shows another one stays
  // silent. An empty path tells of a failed save.
  if (self && self->bodyGeneration_ == generation) emit self->diagramSaveFinished(index, *savedPath);
}

QVariantMap ChatMarkdownView::diagramZoom(int index) const {
  if (index < 0 || index >= int(diagramStates_.size())) return {};
  const ZoomRegistry& r = diagramStates_[std::size_t(index)]->registry;
  return {{QStringLiteral("scale"), r.scale()},
          {QStringLiteral("minScale"), r.minScale()},
          {QStringLiteral("maxScale"), r.maxScale()},
          {QStringLiteral("registered"), r.registered()}};
}

// The registry is the object both a chart's scale state and a drawing's viewport were made with,
// so one call serves either kind. False means that the index has no diagram or the registry took
// no step.
bool ChatMarkdownView::diagramZoomIn(int index) {
  return index >= 0 && index < int(diagramStates_.size()) && diagramStates_[std::size_t(index)]->registry.zoomIn();
}

bool ChatMarkdownView::diagramZoomOut(int index) {
  return index >= 0 && index < int(diagramStates_.size()) && diagramStates_[std::size_t(index)]->registry.zoomOut();
}

bool ChatMarkdownView::diagramAreaAt(const QPointF& p) const {
  for (const auto& d : layout_.diagramBlocks()) {
    if (layout_.boxes()[std::size_t(d.box)].viewport.contains(p)) return true;
  }
  return false;
}

// Null for a chart that is laid out at its own scale and for a drawing that does not zoom, as well
// as for an index out of range.
const DiagramViewportState* ChatMarkdownView::diagramViewportState(int index) const {
  if (index < 0 || index >= int(diagramStates_.size())) return nullptr;
  return diagramStates_[std::size_t(index)]->viewport.get();
}

// A finished animation stays in its state until it is replaced, so just a running one is given
// out.
QVariantAnimation* ChatMarkdownView::diagramTransition(int index) const {
  if (index < 0 || index >= int(diagramStates_.size())) return nullptr;
  QVariantAnimation* a = diagramStates_[std::size_t(index)]->transition.get();
  return a && a->state() == QAbstractAnimation::Running ? a : nullptr;
}

void ChatMarkdownView::startDiagramTransition(int index, const DiagramTransition& transition) {
  DiagramBlockState& state = *diagramStates_[std::size_t(index)];
  // Replacing the pointer deletes an animation still under way, which also ends its handlers.
  state.transition = std::make_unique<QVariantAnimation>();
  QVariantAnimation* a = state.transition.get();
  a->setDuration(transition.durationMs);
  a->setEasingCurve(transition.easing);
  a->setStartValue(0.0);
  a->setEndValue(1.0);
  // The caller replaces state.shown right after this returns. The copy held by the handler keeps
  // the old scene alive until the move has ended.
  std::shared_ptr<const MermaidDiagramScene> from = state.shown;
  // Progress 0 is set before the animation starts, so a frame drawn in between shows the old
  // drawing and does not flash the new one.
  layout_.setDiagramTransition(index, from, 0);
  connect(a, &QVariantAnimation::valueChanged, this, [this, index, from](const QVariant& value) {
    layout_.setDiagramTransition(index, from, value.toReal());
    repaint();
  });
  connect(a, &QVariantAnimation::finished, this, [this, index] {
    // Without a scene to come from and at progress 1, the layout draws the new scene alone again.
    layout_.setDiagramTransition(index, nullptr, 1);
    repaint();
  });
  a->start();
}

// Goes through every diagram, not just the one under the pointer, so that the tip of the one just
// left is taken away. A point outside the body clears them all.
void ChatMarkdownView::showDiagramToolTipAt(const QPointF& p) {
  const int index = layout_.diagramAt(p);
  bool changed = false;
  for (int i = 0; i < int(layout_.diagramBlocks().size()); ++i) {
    const auto& block = layout_.diagramBlocks()[std::size_t(i)];
    std::optional<DiagramToolTip> tip;
    if (i == index && layout_.boxes()[std::size_t(block.box)].viewport.contains(p))
      tip = block.scene->toolTipAt(layout_.diagramPoint(i, p));
    // The call stands before the "or" on purpose: the other way round, the first change would keep
    // the remaining diagrams from being updated.
    changed = layout_.setDiagramToolTip(i, std::move(tip)) || changed;
  }
  if (changed) repaint();
}

// Finds a drawing that pans and zooms inside its box. The index is written on a hit alone and may
// be null when the caller does not need it.
DiagramViewportState* ChatMarkdownView::zoomableDiagramAt(const QPointF& p, int* index) {
  const auto& blocks = layout_.diagramBlocks();
  for (std::size_t i = 0; i < blocks.size() && i < diagramStates_.size(); ++i) {
    if (!diagramStates_[i]->viewport || !layout_.boxes()[std::size_t(blocks[i].box)].viewport.contains(p)) continue;
    if (index) *index = int(i);
    return diagramStates_[i]->viewport.get();
  }
  return nullptr;
}

// The counterpart for charts that are laid out again at each scale and do not move inside a fixed
// box.
int ChatMarkdownView::scaledDiagramAt(const QPointF& p) const {
  const auto& blocks = layout_.diagramBlocks();
  for (std::size_t i = 0; i < blocks.size() && i < diagramStates_.size(); ++i) {
    if (diagramStates_[i]->chart && layout_.boxes()[std::size_t(blocks[i].box)].viewport.contains(p)) return int(i);
  }
  return -1;
}

// Keeps one state for each diagram block, matched by position. The states are held by pointer, so
// the registries inside them, whose addresses the viewports and charts were given, do not move
// when the list grows.
void ChatMarkdownView::syncDiagramStates() {
  const auto& blocks = layout_.diagramBlocks();
  const auto drop = [this](DiagramBlockState& state) {
    // panning_ points into the viewport that is about to be deleted, and a mouse move that came
    // later would use it.
    if (panning_ && panning_ == state.viewport.get()) panning_ = nullptr;
    state.viewport.reset();
    state.chart.reset();
  };
  while (diagramStates_.size() > blocks.size()) {
    drop(*diagramStates_.back());
    diagramStates_.pop_back();
  }
  while (diagramStates_.size() < blocks.size()) diagramStates_.push_back(std::make_unique<DiagramBlockState>());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    DiagramBlockState& state = *diagramStates_[i];
    const MarkdownDiagramBlock& block = blocks[i];
    // A drawing whose values changed moves there from the one it replaces
    // (not one of another message the delegate showed before).
    if (state.shown != block.scene) {
      state.transition.reset();
      const auto transition =
          state.shown && state.shownMessage == messageId_ ? block.scene->transitionFrom(*state.shown) : std::nullopt;
      // The start reads state.shown as the scene to move from, so the new scene is stored after
      // it.
      if (transition && transition->durationMs > 0) startDiagramTransition(int(i), *transition);
      state.shown = block.scene;
      state.shownMessage = messageId_;
    }
    // A block with scale limits is zoomed by laying its chart out again, so it has a scale state
    // and no viewport.
    if (block.scaleLimits) {
      state.viewport.reset();
      ZoomRegistry::FrameScope frame(state.registry);
      if (!state.chart) {
        state.chart = std::make_unique<ZoomedChartState>(*block.scaleLimits, &state.registry);
        // The handler keeps the index and not the block, since the layout it causes replaces the
        // blocks.
        state.chart->onChanged = [this, i] { rescaleDiagram(int(i)); };
      } else {
        state.chart->update(&state.registry);
      }
      continue;
    }
    state.chart.reset();
    if (!block.viewport) {
      drop(state);
      continue;
    }
    // The fit registers inside the layout: listeners hear of it after.
    ZoomRegistry::FrameScope frame(state.registry);
    if (!state.viewport) {
      state.viewport = std::make_unique<DiagramViewportState>(*block.viewport, &state.registry);
      DiagramViewportState* viewport = state.viewport.get();
      // Panning and zooming a drawing change its transform alone: new pictures and a repaint are
      // enough, without a layout of the body.
      state.viewport->onChanged = [this, i, viewport] {
        layout_.setDiagramTransform(int(i), viewport->transform());
        syncDiagramPictures();
        repaint();
      };
    } else {
      state.viewport->update(*block.viewport, &state.registry);
    }
    // The viewport fits the drawing to the width of its box, so it has to know that width before
    // its transform is read.
    state.viewport->layout(layout_.boxes()[std::size_t(block.box)].viewport.width());
    layout_.setDiagramTransform(int(i), state.viewport->transform());
  }
}

// A chart laid out again at its new scale keeps the share it was scrolled by.
void ChatMarkdownView::rescaleDiagram(int index) {
  // Gives how far the chart was scrolled as a share from 0 to 1, with 0 where there is no room to
  // scroll, and nothing when the block does not exist.
  const auto share = [this, index](bool across) -> std::optional<qreal> {
    if (index >= diagramBlockCount()) return std::nullopt;
    const MarkdownScrollBox& box = layout_.boxes()[std::size_t(layout_.diagramBlocks()[std::size_t(index)].box)];
    const qreal room =
        across ? box.content.width() - box.viewport.width() : box.content.height() - box.viewport.height();
    return room > 0 ? (across ? box.x : box.y) / room : 0.0;
  };
  // Both shares are read before relayout() replaces the box they come from.
  const auto x = share(true);
  const auto y = share(false);
  relayout();
  // The two shares are present or missing together, so testing one is enough. The second test is
  // needed because the new layout may hold fewer diagrams.
  if (!x || index >= diagramBlockCount()) return;
  MarkdownScrollBox& box = layout_.boxes()[std::size_t(layout_.diagramBlocks()[std::size_t(index)].box)];
  // Scrolled by 150 of 300 spare pixels, the share is 0.5; with 800 spare pixels at the new scale
  // the chart stands at 400.
  box.x = std::max<qreal>(0, box.content.width() - box.viewport.width()) * *x;
  box.y = std::max<qreal>(0, box.content.height() - box.viewport.height()) * *y;
  repaint();
}

QRectF ChatMarkdownView::focusStopRect(const FocusStop& stop) const {
  if (stop.math) return mathDownloadButtonRect(stop.index);
  if (stop.table) return tableDownloadButtonRect(stop.index);
  if (stop.diagram) return diagramViewButtonRect(stop.index);
  return linkRect(stop.index);
}

QRectF ChatMarkdownView::tableDownloadButtonRect(int index) const {
  if (index < 0 || index >= tableBlockCount()) return {};
  return layout_.tableBlocks()[std::size_t(index)].downloadButton;
}

bool ChatMarkdownView::downloadTableImage(int index) {
  if (index < 0 || index >= tableBlockCount() || exportingTables_.contains(index) || !services_) return false;
  exportingTables_.insert(index);
  layout_.setTableBlockBusy(index, true);
  repaint();
  runBlockExport(ExportKind::table, index);
  return true;
}

// Serves the previews of formulas, tables and diagrams: it has the block captured after the next
// frame, shows the preview, waits until that closes, then frees the button and tells the path. The
// caller has already put the index into its set and marked the block busy, and this coroutine
// undoes both.
QCoro::Task<> ChatMarkdownView::runBlockExport(ExportKind kind, int index) {
  const BlockExportTexts texts = kind == ExportKind::table     ? markdownTableExportTexts()
                                 : kind == ExportKind::diagram ? mermaidDiagramExportTexts()
                                                               : mathFormulaExportTexts();
  QPointer<ChatMarkdownView> self(this);
  const quint64 generation = bodyGeneration_;
  // Shared with the preview's save handler, which runs while this coroutine waits. It stays empty
  // if the reader closes the preview without saving.
  auto savedPath = std::make_shared<QString>();
  // The services outlive the bodies (both are the composition's).
  const MarkdownViewServices::Deps& services = services_->deps();
  QPointer<ImageExportPreviewState> state(
      new ImageExportPreviewState([self, &clock = services.clock, savedPath, texts](const QByteArray& bytes) {
        return markdownViewSaveBlockPng(self, clock, bytes, savedPath, texts);
      }));
  // Captured after the frame that shows the button busy, as the user sees it.
  services.frames.afterNextFrame([self, state, index, generation, kind] {
    // The preview may have closed before this frame came, and its state is deleted then.
    if (!state) return;
    // The block is gone (the body shows another message): nothing to capture.
    const int count = !self                         ? 0
                      : kind == ExportKind::table   ? self->tableBlockCount()
                      : kind == ExportKind::diagram ? self->diagramBlockCount()
                                                    : self->mathBlockCount();
    if (!self || self->bodyGeneration_ != generation || index >= count) {
      state->setFailed();
      return;
    }
    const qreal dpr = self->window() ? self->window()->effectiveDevicePixelRatio() : 1.0;
    const MarkdownBodyLayout& layout = self->layout_;
    // The size matters for the ratio: a wide table may have to be drawn at less than the usual
    // sharpness to stay within the largest side.
    const QSizeF size = kind == ExportKind::table     ? layout.tableBoundarySize(index)
                        : kind == ExportKind::diagram ? layout.diagramContentSize(index)
                                                      : self->mathBoundaryRect(index).size();
    const qreal ratio = exportPixelRatio(size, dpr);
    if (kind == ExportKind::diagram) {
      // A drawing is painted and encoded on the render workers: a heavy one
      // would hold the window.
      renderWorkers().start([state, scene = layout.diagramBlocks()[std::size_t(index)].scene, ratio] {
        const QByteArray bytes = encodeExportPng(renderMermaidScene(*scene, ratio));
        // The preview's state belongs to the window's thread. It is tested and filled there, since
        // a test made on the worker could be out of date by the time the bytes are set.
        QMetaObject::invokeMethod(
            qApp,
            [state, bytes] {
              if (state) state->setBytes(bytes);
            },
            Qt::QueuedConnection);
      });
      return;
    }
    // Tables and formulas are painted from the view's own layout, so this happens here and not on
    // a worker.
    state->setBytes(encodeExportPng(kind == ExportKind::table ? layout.renderTableBoundary(index, ratio)
                                                              : layout.renderMathBoundary(index, ratio)));
  });
  // The keyboard comes back to the button it left.
  const bool hadFocus = hasActiveFocus();
  // Remembered now because focusOutEvent() forgets the stop as soon as the preview takes the
  // keyboard.
  const int focusedStop = focusedLink_;
  const QColor background = QColor::fromRgba(kImageExportPreviewBackground);
  const QString failureTitle = texts.failureTitle;
  QCoro::Task<bool> closed = showImageExportPreview(background, state, failureTitle);
  const bool shown = co_await closed;
  if (state) state->deleteLater();
  if (!self) co_return;
  // The preview never showed: the download did not start (a block no longer
  // shown says nothing).
  if (!shown && self->bodyGeneration_ == generation && self->isVisible() && self->window())
    showToast(texts.downloadFailed);
  // In another body the index may name some other block, and setResult() has already emptied the
  // sets, so nothing is undone there.
  if (self->bodyGeneration_ == generation) {
    if (kind == ExportKind::table) {
      self->exportingTables_.remove(index);
      self->layout_.setTableBlockBusy(index, false);
    } else if (kind == ExportKind::diagram) {
      self->exportingDiagrams_.remove(index);
      self->layout_.setDiagramBlockBusy(index, false);
    } else {
      self->exportingMath_.remove(index);
      self->layout_.setMathBlockBusy(index, false);
    }
    self->repaint();
    // The dialog's host may have given the body the keyboard back already:
    // either way it lands on the button it left.
    if (hadFocus) {
      // The reason given is neither Tab nor Backtab, so focusInEvent() does not move to the first
      // or last stop.
      if (!self->hasActiveFocus()) self->forceActiveFocus(Qt::OtherFocusReason);
      // Focus may be refused, and a layout during the preview may have left fewer stops, so both
      // are tested before the old stop is set again.
      if (self->hasActiveFocus() && focusedStop >= 0 && focusedStop < self->focusStopCount()) {
        self->focusedLink_ = focusedStop;
        self->repaint();
      }
    }
  }
  // Sent for a body that has changed as well, with an empty path when nothing was saved.
  if (kind == ExportKind::table) {
    emit self->tableExportFinished(index, *savedPath);
  } else if (kind == ExportKind::diagram) {
    emit self->diagramExportFinished(index, *savedPath);
  } else {
    emit self->mathExportFinished(index, *savedPath);
  }
}

// Accessible is an attached type of QML and can be reached by name through a context, so a view
// without one has nothing to write to. The three properties are looked up once and kept for later
// texts.
void ChatMarkdownView::updateAccessibleText() {
  if (!accessible_) {
    QQmlContext* context = qmlContext(this);
    if (!context) return;
    accessible_ = std::make_unique<AccessibleProperties>(
        AccessibleProperties{QQmlProperty(this, QStringLiteral("Accessible.role"), context),
                             QQmlProperty(this, QStringLiteral("Accessible.name"), context),
                             QQmlProperty(this, QStringLiteral("Accessible.focusable"), context)});
  }
  // A property is not valid where the context does not know the attached type; writing is skipped
  // then.
  if (accessible_->role.isValid()) accessible_->role.write(int(QAccessible::StaticText));
  if (accessible_->name.isValid()) accessible_->name.write(layout_.plainText());
  if (accessible_->focusable.isValid()) accessible_->focusable.write(focusStopCount() > 0);
}

// The anchor may lie after the cursor, so the two are put in order first. Both count characters in
// the layout's plain text.
QString ChatMarkdownView::selectedText() const {
  const int a = std::min(anchor_, cursor_);
  const int b = std::max(anchor_, cursor_);
  return layout_.plainText().mid(a, b - a);
}

void ChatMarkdownView::setSelection(int anchor, int cursor, bool byUser) {
  if (!selectable_) return;
  // A formula is selected whole, whichever way the range runs.
  if (anchor != cursor) {
    // With a formula from 10 to 20, a range from 15 to 30 becomes 10 to 30. Dragged backwards, the
    // anchor gets 30 and the cursor 10, so the direction of the drag is kept.
    const auto [a, b] = layout_.wholeFormulas(std::min(anchor, cursor), std::max(anchor, cursor));
    if (anchor <= cursor) {
      anchor = a;
      cursor = b;
    } else {
      anchor = b;
      cursor = a;
    }
  }
  // A drag sends many moves that end at the same character; they cause neither a repaint nor a
  // signal.
  if (anchor == anchor_ && cursor == cursor_) return;
  anchor_ = anchor;
  cursor_ = cursor;
  const bool has = anchor_ != cursor_;
  repaint();
  emit selectionChanged();
  if (has) {
    hadSelection_ = true;
  } else if (hadSelection_ && byUser) {
    // Once per selection that was made and then cleared.
    hadSelection_ = false;
    emit selectionCleared();
  }
}

void ChatMarkdownView::selectAll() { setSelection(0, int(layout_.plainText().size()), true); }

// Both ends go to the cursor. An empty range at that place counts as no selection.
void ChatMarkdownView::clearSelection() { setSelection(cursor_, cursor_, true); }

// False for an empty selection lets the key handler pass the shortcut on.
bool ChatMarkdownView::copySelection() {
  const QString text = selectedText();
  if (text.isEmpty()) return false;
  if (!services_) return false;
  services_->deps().clipboard.setText(text);
  return true;
}

bool ChatMarkdownView::copyCodeBlock(int index) {
  if (index < 0 || index >= codeBlockCount()) return false;
  const QString& code = layout_.codeBlocks()[std::size_t(index)].code;
  // An empty block copies nothing and claims nothing.
  if (code.isEmpty()) return false;
  if (!services_) return false;
  services_->deps().clipboard.setText(code);
  showToast(i18n("chat_copy_success"), false);
  return true;
}

QRectF ChatMarkdownView::codeCopyButtonRect(int index) const {
  if (index < 0 || index >= codeBlockCount()) return {};
  return layout_.codeBlocks()[std::size_t(index)].copyButton;
}

bool ChatMarkdownView::codeBlockHighlighted(int index) const {
  if (index < 0 || index >= codeBlockCount()) return false;
  const auto& block = layout_.codeBlocks()[std::size_t(index)];
  return block.highlighted;
}

// The index counts links in the order of linkOrder(), whose pairs give the piece and the link's
// place within that piece.
QRectF ChatMarkdownView::linkRect(int index) const {
  const auto order = layout_.linkOrder();
  if (index < 0 || index >= int(order.size())) return {};
  return layout_.linkRect(order[std::size_t(index)].first, order[std::size_t(index)].second);
}

std::vector<ChatMarkdownView::FocusStop> ChatMarkdownView::focusStops() const {
  // Ordered by the piece each stop sits in; a formula's button follows its
  // formula, and a formula without a piece goes last.
  struct Keyed {
    int piece;
    int order;
    FocusStop stop;
  };
  std::vector<Keyed> keyed;
  const auto order = layout_.linkOrder();
  for (std::size_t i = 0; i < order.size(); ++i)
    keyed.push_back({order[i].first, order[i].second, {false, false, int(i)}});
  const auto& blocks = layout_.mathBlocks();
  // One past the last piece: a block that sits in no piece sorts behind everything that does.
  const int last = int(layout_.pieces().size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    keyed.push_back(
        {blocks[i].piece >= 0 ? blocks[i].piece : last, std::numeric_limits<int>::max(), {true, false, int(i)}});
  }
  // A table's button sits in its title row, before the cells.
  const auto& tables = layout_.tableBlocks();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    keyed.push_back(
        {tables[i].piece >= 0 ? tables[i].piece : last, std::numeric_limits<int>::max(), {false, true, int(i)}});
  }
  // A diagram's view button sits in its title row.
  const auto& diagrams = layout_.diagramBlocks();
  for (std::size_t i = 0; i < diagrams.size(); ++i) {
    keyed.push_back({diagrams[i].piece >= 0 ? diagrams[i].piece : last,
                     std::numeric_limits<int>::max(),
                     {false, false, int(i), true}});
  }
  // Links of a piece come by their own order and buttons after them, since a button's order is the
  // largest int. A piece with two links and a formula gives link, link, button. Equal keys keep
  // the order they were added in: formulas, tables, diagrams.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.piece, a.order) < std::tie(b.piece, b.order);
  });
  std::vector<FocusStop> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(k.stop);
  return out;
}

// Gives the default stop, which the callers recognise by its index, when nothing is focused or
// when focusedLink_ lies past the end of the present list.
ChatMarkdownView::FocusStop ChatMarkdownView::focusedStop() const {
  if (focusedLink_ < 0) return {};
  const auto stops = focusStops();
  return focusedLink_ < int(stops.size()) ? stops[std::size_t(focusedLink_)] : FocusStop{};
}

// Empty while a button has the focus, since its index counts blocks and not links.
QString ChatMarkdownView::focusedLink() const {
  const FocusStop stop = focusedStop();
  if (stop.isButton() || stop.index < 0) return {};
  const auto order = layout_.linkOrder();
  if (stop.index >= int(order.size())) return {};
  const auto [piece, link] = order[std::size_t(stop.index)];
  return layout_.pieces()[std::size_t(piece)].links[std::size_t(link)].href;
}

// The inverse of a hit test: the middle of the line at the given text position. A position that no
// selectable piece holds gives the origin.
QPointF ChatMarkdownView::pointOfTextPosition(int position) const {
  const auto& pieces = layout_.pieces();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& p = pieces[i];
    if (!p.selectable) continue;
    // The end of a piece belongs to it too, so a caret behind the last character has a place.
    if (position < p.globalStart || position > p.globalStart + int(p.text.size())) continue;
    const int local = position - p.globalStart;
    // Behind the last character there is no character to look up, so the last one's line is used;
    // an empty piece asks for position 0.
    const QTextLine line = p.layout->lineForTextPosition(std::min(local, std::max(0, int(p.text.size()) - 1)));
    const QRectF r = layout_.pieceRectInBody(int(i));
    // A piece whose line is not laid out yet answers with its corner.
    if (!line.isValid()) return r.topLeft();
    return QPointF(r.left() + line.cursorToX(local), r.top() + line.y() + line.height() / 2);
  }
  return {};
}

// A hit outside every piece counts as the start of the text.
int ChatMarkdownView::globalPosition(const MarkdownHit& hit) const {
  if (hit.piece < 0) return 0;
  return layout_.pieces()[std::size_t(hit.piece)].globalStart + hit.offset;
}

// Decides what a click or Enter on a link does; the first case that applies ends it. Cards go out
// as a signal with the sender's kind, pictures and videos to their viewers, and the rest is left
// to a listener or opened through the services.
void ChatMarkdownView::activateLink(const MarkdownBodyLink& link) {
  if (link.action == MarkdownLinkAction::none) return;
  if (!link.cardKind.isEmpty()) {
    emit cardActivated(QVariantMap{{QStringLiteral("href"), link.href},
                                   {QStringLiteral("kind"), link.cardKind},
                                   {QStringLiteral("label"), link.label},
                                   {QStringLiteral("fromAgent"), agentSender_}});
    return;
  }
  // An address that the check does not accept does nothing at all: no viewer, no signal, no
  // browser.
  const auto uri = parseAllowedLinkUri(link.href);
  if (!uri) return;
  // A picture or video among text opens in its viewer.
  if (link.mediaKind == u"image" && MediaViews::of(this).openImageViewer(link.href, link.label)) return;
  // A viewer that answers false has not opened anything, and the address is then treated as an
  // ordinary link.
  if (link.mediaKind == u"video" && MediaViews::of(this).openVideoPage(link.href)) return;
  const QString target = uri->toString(QUrl::FullyEncoded);
  // A connected listener takes over the opening. Without one the view opens external links itself,
  // so a body works on its own too.
  const bool listened = isSignalConnected(QMetaMethod::fromSignal(&ChatMarkdownView::linkActivated));
  emit linkActivated(target);
  if (!listened && link.action == MarkdownLinkAction::openExternal && services_) services_->deps().openLink(*uri);
}

// The empty rectangle stands for the whole body.
void ChatMarkdownView::paint(QPainter* painter) { paintBody(painter, QRectF()); }

QSGNode* ChatMarkdownView::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
  if (!usesSoftwareScene(this)) return QQuickPaintedItem::updatePaintNode(old, data);
  return updateSoftwarePaintNode(
      this, old, [this](QPainter* painter, const QRectF& exposed, bool apart) { paintBody(painter, exposed, apart); },
      [this](const QRectF& exposed) { return layout_.gammaBlendedAreas(exposed); });
}

QObject* ChatMarkdownView::mediaModel() const {
  // Made when it is first asked for, as a child of the view; bodies whose media nobody reads
  // through the model do without it. From then on layouts keep it up to date.
  if (!mediaModel_) {
    auto* self = const_cast<ChatMarkdownView*>(this);
    self->mediaModel_ = new MarkdownMediaModel(self);
    self->mediaModel_->setBlocks(layout_.mediaBlocks());
  }
  return mediaModel_;
}

QVariantList ChatMarkdownView::mediaBlocks() const {
  QVariantList out;
  for (const MarkdownMediaBlock& b : layout_.mediaBlocks()) {
    const char* kind = b.kind == MarkdownMediaBlock::Kind::image   ? "image"
                       : b.kind == MarkdownMediaBlock::Kind::video ? "video"
                                                                   : "audio";
    out << QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kind)},
                       {QStringLiteral("src"), b.src},
                       {QStringLiteral("alt"), b.alt},
                       {QStringLiteral("title"), b.title},
                       {QStringLiteral("poster"), b.poster},
                       {QStringLiteral("x"), b.rect.x()},
                       {QStringLiteral("y"), b.rect.y()},
                       {QStringLiteral("width"), b.rect.width()},
                       {QStringLiteral("height"), b.rect.height()}};
  }
  return out;
}

void ChatMarkdownView::imageMeasured(const QString& src) {
  for (const MarkdownMediaBlock& b : layout_.mediaBlocks()) {
    // A block that already has a size does not change with the picture's own. One layout reads
    // every size measured so far and replaces this list, so the loop ends with it.
    if (b.kind != MarkdownMediaBlock::Kind::image || b.sized || b.src != src) continue;
    relayout();
    return;
  }
}

namespace {

// A media view's component, made once per engine (its file compiled once,
// then only instantiated).
QQmlComponent* markdownMediaComponent(QQmlEngine* engine, MarkdownMediaBlock::Kind kind) {
  const QString file = kind == MarkdownMediaBlock::Kind::image   ? QStringLiteral("MarkdownImageView.qml")
                       : kind == MarkdownMediaBlock::Kind::video ? QStringLiteral("MarkdownVideoBlock.qml")
                                                                 : QStringLiteral("MarkdownAudioBlock.qml");
  const QString name = QStringLiteral("markdownMediaComponent:") + file;
  // The object name serves as the key. The component is a child of the engine and goes away with
  // it, so a second engine gets components of its own.
  if (auto* made = engine->findChild<QQmlComponent*>(name, Qt::FindDirectChildrenOnly)) return made;
  auto* component = new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/Nolu/Markdown/qml/") + file), engine);
  component->setObjectName(name);
  return component;
}

// The rectangle is left out: a block that merely moved or changed its size keeps its item, and a
// video in it goes on playing.
bool sameMedia(const MarkdownMediaBlock& a, const MarkdownMediaBlock& b) {
  return a.kind == b.kind && a.src == b.src && a.alt == b.alt && a.title == b.title && a.poster == b.poster;
}

}  // namespace

// Null when there is no engine or the component cannot be made. The caller keeps the null in its
// list, so items and blocks still match by position.
QQuickItem* ChatMarkdownView::makeMediaView(const MarkdownMediaBlock& b) {
  QQmlEngine* engine = qmlEngine(this);
  if (!engine) return nullptr;
  QQmlComponent* component = markdownMediaComponent(engine, b.kind);
  QVariantMap properties{{QStringLiteral("block"), QVariantMap{{QStringLiteral("src"), b.src},
                                                               {QStringLiteral("alt"), b.alt},
                                                               {QStringLiteral("title"), b.title},
                                                               {QStringLiteral("poster"), b.poster}}}};
  if (b.kind == MarkdownMediaBlock::Kind::image) properties.insert(QStringLiteral("view"), QVariant::fromValue(this));
  QObject* made = component->createWithInitialProperties(properties, qmlContext(this));
  auto* item = qobject_cast<QQuickItem*>(made);
  if (!item) {
    diagnosticLog(QStringLiteral("⚠️ [ChatMarkdownView][media] view not made: ") + component->errorString());
    // Something may have been made that is not a visual item; it is deleted here since nobody else
    // owns it.
    delete made;
    return nullptr;
  }
  // The first call decides who deletes the item, the second where it is shown; it needs both.
  item->setParent(this);
  item->setParentItem(this);
  return item;
}

// While the body holds the same media the items stay and just move. Any difference in kind, source
// or texts replaces the whole list.
void ChatMarkdownView::syncMediaViews() {
  const std::vector<MarkdownMediaBlock>& blocks = layout_.mediaBlocks();
  const bool same =
      blocks.size() == shownMedia_.size() && std::equal(blocks.begin(), blocks.end(), shownMedia_.begin(), sameMedia);
  if (!same) {
    // Let go of after this turn: the change may come from inside one of them.
    for (const QPointer<QQuickItem>& old : mediaViews_) {
      if (!old) continue;
      // Deletion comes later, so the item is hidden and taken out of the scene now; it would
      // otherwise show beside its successor for a moment.
      old->setVisible(false);
      old->setParentItem(nullptr);
      old->deleteLater();
    }
    mediaViews_.clear();
    shownMedia_ = blocks;
    for (const MarkdownMediaBlock& b : blocks) mediaViews_.emplace_back(makeMediaView(b));
  }
  // Positions are set after every layout, also for items kept, since text above them may have
  // grown or shrunk.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    shownMedia_[i].rect = blocks[i].rect;
    if (QQuickItem* item = mediaViews_[i]) {
      item->setPosition(blocks[i].rect.topLeft());
      item->setSize(blocks[i].rect.size());
    }
  }
}

void ChatMarkdownView::paintBody(QPainter* painter, const QRectF& exposed, bool apart) const {
  const int a = std::min(anchor_, cursor_);
  const int b = std::max(anchor_, cursor_);
  QColor selection = markdownViewTheme().accent;
  selection.setAlphaF(0.25f);
  QRectF focus;
  // The focus mark is drawn while the body has the keyboard and a stop is chosen; an index below 0
  // means that there is none.
  if (const FocusStop stop = focusedStop(); hasActiveFocus() && stop.index >= 0) focus = focusStopRect(stop);
  layout_.paint(painter, a, b, selection, focus, exposed, apart);
}

void ChatMarkdownView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // A right click on a drawing stays there.
    if (selectable_ && !diagramAreaAt(event->position())) showContextMenu(event->position());
    event->accept();
    return;
  }
  // Cleared first, so that a drag whose release did not arrive does not claim the moves of this
  // press.
  barDrag_ = -1;
  for (std::size_t b = 0; b < layout_.boxes().size(); ++b) {
    const MarkdownScrollBox& box = layout_.boxes()[b];
    // The area that can be pressed reaches 4 pixels above and below the bar.
    if (box.xBar.isEmpty() || !box.xBar.adjusted(0, -4, 0, 4).contains(event->position())) continue;
    // A press on the track beside the thumb brings the thumb there.
    const QRectF thumb = box.xThumb();
    barDrag_ = int(b);
    // The distance kept between the pointer and the thumb's left edge. A press 7 pixels into the
    // thumb keeps 7 and nothing jumps; beside a thumb 40 wide the 20 brings its middle under the
    // pointer.
    barGrab_ = thumb.contains(QPointF(event->position().x(), thumb.center().y())) ? event->position().x() - thumb.left()
                                                                                  : thumb.width() / 2;
    setKeepMouseGrab(true);
    dragDiagramBar(event->position().x());
    event->accept();
    return;
  }
  pressing_ = true;
  dragged_ = false;
  pressPos_ = event->position();
  // A touch has no hover: the press shows a drawing's tip.
  showDiagramToolTipAt(pressPos_);
  panning_ = zoomableDiagramAt(pressPos_);
  // A press on a drawing may still turn out to be a tap. The pan begins once the pointer has moved
  // by the platform's drag distance.
  panStarted_ = false;
  panLast_ = pressPos_;
  // A drag that starts on a drawing moves the drawing, not the list around it.
  if (panning_) setKeepMouseGrab(true);
  if (selectable_) {
    forceActiveFocus(Qt::MouseFocusReason);
  }
  // Without accepting the press the item would get neither the moves nor the release that belong
  // to it.
  event->accept();
}

void ChatMarkdownView::dragDiagramBar(qreal x) {
  if (barDrag_ < 0 || barDrag_ >= int(layout_.boxes().size())) return;
  MarkdownScrollBox& box = layout_.boxes()[std::size_t(barDrag_)];
  if (!box.canScrollX()) return;
  const qreal travel = box.xBar.width() - box.xThumb().width();
  const qreal room = box.content.width() - box.viewport.width();
  // The thumb's place in its track gives the share to scroll. With a bar 300 wide at 0, a thumb of
  // 100 and a grab of 20, the pointer at 120 gives (120 - 20) / 200 = 0.5; of 600 spare pixels
  // that is a scroll of 300.
  const qreal at = travel > 0 ? (x - barGrab_ - box.xBar.left()) / travel : 0;
  box.x = std::clamp(at, 0.0, 1.0) * room;
  // A picture may cover just the visible part of a drawing, so the scrolled part may need another
  // one.
  syncDiagramPictures();
  repaint();
}

// A drag is one of three kinds, settled by the press and tried in this order: a scroll bar, a
// drawing, a text selection.
void ChatMarkdownView::mouseMoveEvent(QMouseEvent* event) {
  if (barDrag_ >= 0) {
    dragDiagramBar(event->position().x());
    return;
  }
  if (pressing_ && panning_) {
    const QPointF p = event->position();
    if (!panStarted_) {
      if ((p - pressPos_).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) return;
      panStarted_ = true;
      setKeepMouseGrab(true);
      panning_->beginGesture();
    }
    // On the first move panLast_ is still the point of the press, so the distance it took to start
    // the pan is not lost.
    panning_->panBy(p - panLast_);
    panLast_ = p;
    return;
  }
  if (!pressing_ || !selectable_) return;
  if (!dragged_ &&
      (event->position() - pressPos_).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
    return;
  }
  if (!dragged_) {
    dragged_ = true;
    setKeepMouseGrab(true);
    // The selection starts where the button went down and not where the drag was recognised, which
    // may be a few characters further.
    anchor_ = globalPosition(layout_.hitTest(pressPos_));
  }
  setSelection(anchor_, globalPosition(layout_.hitTest(event->position())), true);
}

// Ends what the press began. A bar drag, a pan, a text drag and a double click each end here; what
// is left is a click.
void ChatMarkdownView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (barDrag_ >= 0) {
    barDrag_ = -1;
    setKeepMouseGrab(false);
    return;
  }
  // Kept before the members are cleared, since the gesture is ended after the view has left its
  // panning state.
  DiagramViewportState* const panned = panStarted_ ? panning_ : nullptr;
  if (panning_) setKeepMouseGrab(false);
  panning_ = nullptr;
  panStarted_ = false;
  if (panned) {
    pressing_ = false;
    panned->endGesture();
    return;
  }
  const bool wasDrag = dragged_;
  const bool wasDoubleClick = doubleClicked_;
  pressing_ = false;
  dragged_ = false;
  doubleClicked_ = false;
  setKeepMouseGrab(false);
  // The release that ends a double click keeps the word it selected.
  if (wasDrag || wasDoubleClick) return;
  const QPointF p = event->position();
  // The first target under the pointer takes the click: copy button, formula, table, diagram,
  // link. A click that meets none of them clears the selection.
  const int copy = layout_.copyButtonAt(p);
  if (copy >= 0) {
    copyCodeBlock(copy);
    return;
  }
  const int download = layout_.mathDownloadButtonAt(p);
  if (download >= 0) {
    downloadMathImage(download);
    return;
  }
  if (const int table = layout_.tableDownloadButtonAt(p); table >= 0) {
    downloadTableImage(table);
    return;
  }
  // The view button, or a tap on the drawing itself.
  if (const int diagram = layout_.diagramAt(p); diagram >= 0) {
    viewDiagramImage(diagram);
    return;
  }
  if (const MarkdownBodyLink* link = layout_.linkAt(p)) {
    activateLink(*link);
    return;
  }
  if (anchor_ != cursor_) clearSelection();
}

// Selects the word at the pointer, or the whole formula if it is on one.
void ChatMarkdownView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!selectable_) return;
  const int at = globalPosition(layout_.hitTest(event->position()));
  const QString& text = layout_.plainText();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(at);
  // In "one two", a click at 5 goes back to 4. At 4 the position is itself the start of a word and
  // stays; a step back from there would reach 3 and take the space along.
  int start = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                  ? at
                  : int(finder.toPreviousBoundary());
  // Looking for the previous boundary moved the finder, so it is put back before the end is
  // searched.
  finder.setPosition(at);
  int end = int(finder.toNextBoundary());
  // The finder answers -1 when there is no further boundary; the text's own ends take its place.
  if (start < 0) start = 0;
  if (end < 0) end = int(text.size());
  // On a formula, the word is the formula.
  if (const auto [a, b] = layout_.wholeFormulas(at, at + 1); b - a > 1 && a <= at) {
    start = a;
    end = b;
  }
  setSelection(start, end, true);
  doubleClicked_ = true;
  event->accept();
}

void ChatMarkdownView::hoverMoveEvent(QHoverEvent* event) {
  const QPointF p = event->position();
  showDiagramToolTipAt(p);
  // The window repeats the last hover each frame while anything in it
  // changes: the tip is asked for again each time and must not restart.
  Qt::CursorShape shape = selectable_ ? Qt::IBeamCursor : Qt::ArrowCursor;
  QString href;
  QString tip;
  // The targets are tested in the same order as in mouseReleaseEvent(), so the cursor and the tip
  // tell what a click would do.
  if (layout_.copyButtonAt(p) >= 0) {
    shape = Qt::PointingHandCursor;
    tip = i18n("chat_copy");
  } else if (layout_.mathDownloadButtonAt(p) >= 0) {
    shape = Qt::PointingHandCursor;
    tip = markdownViewMathDownloadTip();
  } else if (layout_.tableDownloadButtonAt(p) >= 0) {
    shape = Qt::PointingHandCursor;
    tip = markdownViewTableDownloadTip();
  } else if (const int diagram = layout_.diagramAt(p); diagram >= 0) {
    shape = Qt::PointingHandCursor;
    // The button alone has this tip: over the drawing a tip would cover the drawing's own.
    if (diagramViewButtonRect(diagram).contains(p)) tip = markdownViewDiagramViewTip();
  } else if (const MarkdownBodyLink* link = layout_.linkAt(p)) {
    shape = link->action == MarkdownLinkAction::none ? Qt::ArrowCursor : Qt::PointingHandCursor;
    // The real target, whatever the label says.
    href = link->href;
    tip = href;
  }
  setCursor(QCursor(shape));
  setHoveredHref(href);
  showToolTip(tip, p);
}

void ChatMarkdownView::hoverLeaveEvent(QHoverEvent*) {
  // A point outside the body: every diagram drops its tip.
  showDiagramToolTipAt(QPointF(-1, -1));
  unsetCursor();
  setHoveredLink(QString(), QPointF());
}

void ChatMarkdownView::setHoveredLink(const QString& href, const QPointF& at) {
  setHoveredHref(href);
  showToolTip(href, at);
}

// Kept apart from the tip because buttons show a tip and have no target. The signal goes out on a
// real change alone, as hover events repeat.
void ChatMarkdownView::setHoveredHref(const QString& href) {
  if (href == hoveredLink_) return;
  hoveredLink_ = href;
  emit hoveredLinkChanged();
}

// An empty text hides the tip. The tip object is made when the first text is to be shown and is
// reused, with a new text and place, after that.
void ChatMarkdownView::showToolTip(const QString& text, const QPointF& at) {
  if (text.isEmpty()) {
    toolTipText_.clear();
    if (toolTip_) toolTip_->setProperty("visible", false);
    return;
  }
  // Shown or waiting for its delay: asking again would start the delay over.
  if (toolTip_ && text == toolTipText_) return;
  if (!toolTip_) {
    QQmlEngine* engine = qmlEngine(this);
    if (!engine) return;
    QQmlComponent component(engine);
    component.setData("import QtQuick.Controls\nToolTip { delay: 400 }", QUrl());
    QObject* tip = component.create(qmlContext(this));
    if (!tip) return;
    // This parent decides when the tip is deleted; the property set next decides which item its
    // position is measured from.
    tip->setParent(this);
    tip->setProperty("parent", QVariant::fromValue(static_cast<QQuickItem*>(this)));
    toolTip_ = tip;
  }
  toolTipText_ = text;
  toolTip_->setProperty("text", text);
  // A little to the right of and below the pointer, so that the cursor does not cover the text.
  toolTip_->setProperty("x", at.x() + 8);
  toolTip_->setProperty("y", at.y() + 18);
  toolTip_->setProperty("visible", true);
}

// The menu is made on the first right click and then reused at the new place. If it cannot be
// made, the next click tries again.
void ChatMarkdownView::showContextMenu(const QPointF& at) {
  if (!menu_) {
    QQmlEngine* engine = qmlEngine(this);
    if (!engine) return;
    QQmlComponent component(engine);
    // The selection's own menu: copy and select all, in that order, drawn
    // as the app's other menus (the style's surface and hover mark were left
    // out or misplaced by the software renderer).
    component.setData(
        "import QtQuick\nimport QtQuick.Controls\nimport Nolu\n"
        "AppMenu { property Item body\n"
        "  AppMenuItem { text: I18n.t(\"chat_copy\"); enabled: body && body.selectedText.length > 0;"
        " onTriggered: body.copySelection() }\n"
        "  AppMenuItem { text: I18n.t(\"chat_select_all\"); onTriggered: body.selectAll() } }",
        QUrl());
    QObject* menu = component.create(qmlContext(this));
    if (!menu) {
      diagnosticLog(QStringLiteral("❌ Selection menu: %1").arg(component.errorString()));
      return;
    }
    menu->setObjectName(QStringLiteral("selectionMenu"));
    menu->setParent(this);
    menu->setProperty("parent", QVariant::fromValue(static_cast<QQuickItem*>(this)));
    // The entries reach the view through this property: they read its selection to enable the copy
    // entry and call its methods.
    menu->setProperty("body", QVariant::fromValue(static_cast<QQuickItem*>(this)));
    menu_ = menu;
  }
  menu_->setProperty("x", at.x());
  menu_->setProperty("y", at.y());
  QMetaObject::invokeMethod(menu_, "open");
}

// Three kinds of target are tried in turn: a chart under Ctrl, a zoomable drawing, then any scroll
// box. An event that moves nothing is ignored, so the list around the body gets it.
void ChatMarkdownView::wheelEvent(QWheelEvent* event) {
  if (const int chart = scaledDiagramAt(event->position());
      chart >= 0 && event->modifiers() & Qt::ControlModifier && event->angleDelta().y() != 0) {
    // Ctrl + wheel steps the chart's own scale, one step a notch; finer
    // wheels add up to a notch first.
    DiagramBlockState& state = *diagramStates_[std::size_t(chart)];
    state.wheelAngle += event->angleDelta().y();
    // A notch is 120. An angle of 150 gives one step and keeps 30 for the next event, and three
    // events of 40 make one step together. Division rounds towards zero, so turning back works the
    // same way.
    const int steps = state.wheelAngle / QWheelEvent::DefaultDeltasPerStep;
    state.wheelAngle -= steps * QWheelEvent::DefaultDeltasPerStep;
    for (int k = 0; k < std::abs(steps); ++k) {
      // A refused step means that the limit is reached, and the remaining notches would change
      // nothing.
      if (!(steps > 0 ? diagramZoomIn(chart) : diagramZoomOut(chart))) break;
    }
    event->accept();
    return;
  }
  int diagram = -1;
  if (DiagramViewportState* viewport = zoomableDiagramAt(event->position(), &diagram)) {
    // Ctrl + wheel zooms about the pointer, a sideways scroll pans; the
    // list around the body keeps the plain vertical wheel.
    const QPointF at =
        event->position() -
        layout_.boxes()[std::size_t(layout_.diagramBlocks()[std::size_t(diagram)].box)].viewport.topLeft();
    const QPoint angle = event->angleDelta();
    // Devices that report pixels are followed exactly. For the others half the angle serves, so
    // one notch of 120 moves 60 pixels.
    QPointF delta = event->pixelDelta().isNull() ? QPointF(angle) / 2 : QPointF(event->pixelDelta());
    // A wheel with one axis scrolls sideways with Shift held.
    if (event->modifiers() & Qt::ShiftModifier && delta.x() == 0) delta = QPointF(delta.y(), 0);
    if (event->modifiers() & Qt::ControlModifier && angle.y() != 0) {
      viewport->beginGesture();
      // The power makes zooming even: a notch of 120 multiplies the scale by about 1.2 and a notch
      // back divides it by the same, so short of the limits the two cancel out. Finer wheels
      // arrive at the same scale in more steps.
      viewport->zoomAt(at, std::pow(1.0015, angle.y()));
      viewport->endGesture();
      event->accept();
      return;
    }
    if (delta.x() != 0) {
      viewport->beginGesture();
      viewport->panBy(QPointF(delta.x(), 0));
      viewport->endGesture();
      event->accept();
      return;
    }
    event->ignore();
    return;
  }
  // From here on it is a box that scrolls without a viewport of its own, found by the layout.
  const int index = layout_.boxAt(event->position());
  if (index < 0) {
    event->ignore();
    return;
  }
  auto& box = layout_.boxes()[std::size_t(index)];
  QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 2 : event->pixelDelta();
  if (event->modifiers() & Qt::ShiftModifier && delta.x() == 0) delta = QPoint(delta.y(), 0);
  bool moved = false;
  // Sideways movement has the first claim where the box can follow it. The test for room also
  // keeps the upper bound of the clamp from falling below 0.
  if (delta.x() != 0 && box.canScrollX()) {
    const qreal x = std::clamp(box.x - delta.x(), 0.0, box.content.width() - box.viewport.width());
    // At an edge the clamp gives the old value; the event then counts as not used.
    moved = x != box.x;
    box.x = x;
  } else if (delta.y() != 0 && box.canScrollY()) {
    const qreal y = std::clamp(box.y - delta.y(), 0.0, box.content.height() - box.viewport.height());
    moved = y != box.y;
    box.y = y;
  }
  if (!moved) {
    // The list around the body scrolls instead.
    event->ignore();
    return;
  }
  syncDiagramPictures();
  repaint();
  event->accept();
}

// Goes to the next or previous stop and answers false when there is none, so that Tab leaves the
// body. With three stops and none chosen, forward gives 0 and backward 2; forward from 2 would be
// 3 and is refused.
bool ChatMarkdownView::moveLinkFocus(bool forward) {
  const int count = focusStopCount();
  const int next = focusedLink_ < 0 ? (forward ? 0 : count - 1) : focusedLink_ + (forward ? 1 : -1);
  if (next < 0 || next >= count) return false;
  focusedLink_ = next;
  const FocusStop stop = focusedStop();
  // Empty for a button, whose tip text takes its place below.
  QString description = focusedLink();
  if (!stop.isButton()) {
    // Placed anew under this link, though the last one named the same target.
    showToolTip(QString(), QPointF());
    setHoveredLink(description, linkRect(stop.index).bottomLeft());
  } else {
    description = stop.table     ? markdownViewTableDownloadTip()
                  : stop.diagram ? markdownViewDiagramViewTip()
                                 : markdownViewMathDownloadTip();
    // Clearing the link also hides the tip, so it has to come before the button's own tip is
    // shown.
    setHoveredLink(QString(), QPointF());
    showToolTip(description, focusStopRect(stop).bottomLeft());
    // A screen reader also hears what the focused drawing shows.
    if (stop.diagram) {
      const QString shows = layout_.diagramBlocks()[std::size_t(stop.index)].scene->accessibilityLabel();
      if (!shows.isEmpty()) description += QStringLiteral(": ") + shows;
    }
  }
  QQmlProperty accessible(this, QStringLiteral("Accessible.description"), qmlContext(this));
  if (accessible.isValid()) accessible.write(description);
  repaint();
  return true;
}

// Handles the shortcuts from general to particular; a key nobody takes is ignored at the end and
// goes on to the items around the body.
void ChatMarkdownView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll) && selectable_) {
    selectAll();
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    // With nothing selected the event is not accepted here, so a copy action of the surrounding
    // window can have it.
    if (copySelection()) {
      event->accept();
      return;
    }
  }
  // Tab together with Ctrl, Alt or Meta is left to the window.
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (event->key() == Qt::Key_Tab && plain && moveLinkFocus(true)) {
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Backtab && moveLinkFocus(false)) {
    event->accept();
    return;
  }
  const FocusStop stop = focusedStop();
  if (stop.diagram &&
      (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier)))) {
    emit diagramMenuRequested(stop.index, diagramViewButtonRect(stop.index).bottomLeft());
    event->accept();
    return;
  }
  // Before the test for Enter and Space, which the diagram does not take itself, so its button
  // still answers to them.
  if (stop.diagram && diagramKey(stop.index, event)) {
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
      stop.isButton()) {
    if (stop.table) {
      downloadTableImage(stop.index);
    } else if (stop.diagram) {
      viewDiagramImage(stop.index);
    } else {
      downloadMathImage(stop.index);
    }
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
      stop.index >= 0) {
    // Buttons were dealt with above, so the index counts links here and may be looked up in
    // linkOrder().
    const auto order = layout_.linkOrder();
    const auto [piece, link] = order[std::size_t(stop.index)];
    activateLink(layout_.pieces()[std::size_t(piece)].links[std::size_t(link)]);
    event->accept();
    return;
  }
  // Escape is taken while there is something to clear; otherwise it passes on, for example to a
  // dialog around the body.
  if (event->key() == Qt::Key_Escape && anchor_ != cursor_) {
    clearSelection();
    event->accept();
    return;
  }
  event->ignore();
}

// With a diagram's button in focus: + and - step the zoom, the arrows pan
// and 0 fits the drawing again.
bool ChatMarkdownView::diagramKey(int index, QKeyEvent* event) {
  if (index < 0 || index >= int(diagramStates_.size())) return false;
  // Shift is not in this list, since many keyboards need it to type a plus.
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  // For a chart the zoom keys count as handled even at the limit, where no step is taken; other
  // keys are left alone.
  if (diagramStates_[std::size_t(index)]->chart) {
    // A chart of its own scale steps; it scrolls like any box.
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) return diagramZoomIn(index), true;
    if (event->key() == Qt::Key_Minus || event->key() == Qt::Key_Underscore) return diagramZoomOut(index), true;
    return false;
  }
  if (!diagramStates_[std::size_t(index)]->viewport) return false;
  DiagramViewportState& viewport = *diagramStates_[std::size_t(index)]->viewport;
  constexpr qreal kPanStep = 40;
  QPointF pan;
  switch (event->key()) {
    // The unshifted key of the plus sign counts as well, so zooming in works without Shift on
    // keyboards where both share a key.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      diagramZoomIn(index);
      return true;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      diagramZoomOut(index);
      return true;
    case Qt::Key_0:
      // The size is known once the viewport was laid out; before that the key is taken and does
      // nothing.
      if (const auto size = viewport.viewportSize()) {
        viewport.fitToViewport(*size);
        // The handler carries the new fit into the layout's transform and repaints.
        if (viewport.onChanged) viewport.onChanged();
      }
      return true;
    // The arrows move the view over the drawing, so the drawing goes the other way: Left shifts it
    // 40 to the right and shows more of its left side.
    case Qt::Key_Left:
      pan = QPointF(kPanStep, 0);
      break;
    case Qt::Key_Right:
      pan = QPointF(-kPanStep, 0);
      break;
    case Qt::Key_Up:
      pan = QPointF(0, kPanStep);
      break;
    case Qt::Key_Down:
      pan = QPointF(0, -kPanStep);
      break;
    default:
      return false;
  }
  viewport.beginGesture();
  viewport.panBy(pan);
  viewport.endGesture();
  return true;
}

// Also comes after an ordinary release, which has already cleared panning_, so the gesture is not
// ended twice.
void ChatMarkdownView::mouseUngrabEvent() {
  // A pan taken over by the list around the body ends where it stands.
  if (panStarted_ && panning_) panning_->endGesture();
  panning_ = nullptr;
  panStarted_ = false;
  QQuickPaintedItem::mouseUngrabEvent();
}

// Tab enters at the first stop and Backtab at the last; the index is reset first so that
// moveLinkFocus() starts from outside. A click or a focus set by code chooses no stop here.
void ChatMarkdownView::focusInEvent(QFocusEvent* event) {
  QQuickPaintedItem::focusInEvent(event);
  if (event->reason() == Qt::TabFocusReason) {
    focusedLink_ = -1;
    moveLinkFocus(true);
  } else if (event->reason() == Qt::BacktabFocusReason) {
    focusedLink_ = -1;
    moveLinkFocus(false);
  }
  repaint();
}

// Forgets the stop, its target and its tip. An export that wants to return to its button has to
// remember it beforehand, as runBlockExport() does.
void ChatMarkdownView::focusOutEvent(QFocusEvent* event) {
  QQuickPaintedItem::focusOutEvent(event);
  focusedLink_ = -1;
  setHoveredLink(QString(), QPointF());
  repaint();
}

}  // namespace nolu
