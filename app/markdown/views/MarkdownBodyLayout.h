#pragma once

#include "markdown/tree/ChatMarkdownNode.h"
#include "markdown/views/ChatMarkdownStyleSheet.h"
#include "markdown/views/MarkdownRenderRules.h"
#include "mermaid/views/DiagramViewport.h"

#include <QPainterPath>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTextLayout>
#include <QTransform>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QImage;

namespace nolu {

// Bounds that real messages never reach, so that a hostile one lays out in
// bounded time and memory (docs/DESIGN.md, "Markdown bodies"): quotes and
// lists drawn nested (deeper ones continue flat at the last level drawn),
inline constexpr int kMarkdownMaxDrawnNesting = 8;
// nesting stops short of leaving the content less than this width,
inline constexpr qreal kMarkdownMinNestedWidth = 160;
// text layouts per body, past which the rest of the body shows as plain text,
inline constexpr std::size_t kMarkdownMaxBodyTextLayouts = 1500;
// characters per layout: longer texts, code, table cells and formula sources
// are laid out in stacked pieces (a formula longer than one is not typeset),
inline constexpr int kMarkdownMaxPieceChars = 4000;
// and code highlighted per body (the rest stays plain).
inline constexpr int kMarkdownMaxHighlightedCodeChars = 32000;
// The text of a body outside tables and display formulas (a plain body,
// paragraphs, headings, quotes and lists, code blocks, the text past the
// budget of layouts) is shaped at once for about this much work (characters; a line break or a
// style run weighs 16 and a layout 48; more than a window shows), the rest later in steps: shaping
// 100,000 characters at once held the UI thread for 100 ms and more, and a
// bubble lays its body out several times while it settles its width.
inline constexpr int kMarkdownEagerShapeUnits = 4000;
inline constexpr int kMarkdownShapeUnitsPerStep = 16000;

// How the body sets items and quotes in, and how much larger it sets a
// formula in text: the bubble's width measure counts with the same.
inline constexpr qreal kMarkdownMarkerGap = 6;
inline constexpr qreal kMarkdownCheckboxSize = 18;
inline constexpr qreal kMarkdownQuoteBarWidth = 3;
inline constexpr qreal kMarkdownInlineMathScale = 1.12;

class MermaidDiagramScene;
class DiagramLayouts;
struct DiagramPicture;

// A whole drawing on a transparent picture at `ratio` device pixels per
// pixel (an export; any thread).
QImage renderMermaidScene(const MermaidDiagramScene& scene, qreal ratio);

// Every translated text a body's layout may hold, in the current language
// (a kept layout is only shown again in the language it was made in).
QString markdownLayoutTranslatedTexts();

namespace math {
struct RenderedFormula;
class MathFont;
}  // namespace math

// A formula drawn in place of its TeX source inside a text piece: the source
// stays the piece's text (copied and read), the layout keeps room for the
// formula on the line's baseline.
struct MarkdownMathRun {
  int start = 0;  // local to the piece
  int end = 0;
  std::shared_ptr<const math::RenderedFormula> formula;
  QPointF origin;  // where the formula's baseline starts, in the piece
};

// A link inside one text piece (offsets local to the piece).
struct MarkdownBodyLink {
  int start = 0;
  int end = 0;
  QString href;
  QString label;
  MarkdownLinkAction action = MarkdownLinkAction::none;
  QString cardKind;  // set for card links
  // "image" or "video" for media shown inline as a link: a tap opens its
  // viewer, not the browser.
  QString mediaKind;
};

// One laid-out text: a paragraph, a heading, a list marker, a table cell,
// the lines of a code block.
struct MarkdownTextPiece {
  std::unique_ptr<QTextLayout> layout;
  QString text;  // as copied (line breaks as "\n")
  QPointF pos;   // in its box's content, else in the body
  QSizeF size;
  QColor color;  // of the text the formats leave alone
  int box = -1;  // scroll box, or -1
  bool selectable = true;
  QString separatorBefore;  // what a copy puts between the previous piece and this one
  int globalStart = 0;      // in MarkdownBodyLayout::plainText()
  std::vector<MarkdownBodyLink> links;
  int codeBlock = -1;  // the code block whose lines these are
  std::vector<MarkdownMathRun> maths;
  // Not shaped yet (MarkdownBodyLayout::shapePending): no lines, and a
  // size estimated from its characters.
  bool deferred = false;
  qreal lineWidth = 0;
  qreal lineBox = 0;
  int shapeUnits = 0;  // what shaping it costs, roughly
  // A list's bullet drawn as a shape at this pixel size over a blank of its
  // advance (0: none); the text copied is still the bullet.
  qreal bulletShapeSize = 0;
  // Whether its glyphs or formulas are drawn in faces that the raster
  // engine blends with gamma correction onto opaque pixels: -1 not known
  // yet (MarkdownBodyLayout::gammaBlendedAreas).
  mutable signed char gammaBlended = -1;
};

// A horizontally (and for tables vertically) scrollable area.
struct MarkdownScrollBox {
  QRectF viewport;  // in the body
  QSizeF content;
  qreal x = 0;
  qreal y = 0;
  bool canScrollX() const { return content.width() > viewport.width() + 0.5; }
  bool canScrollY() const { return content.height() > viewport.height() + 0.5; }
  // The sideways bar under the viewport, shown with its track even when
  // nothing scrolls (empty: the thin bar over the content, while it scrolls).
  QRectF xBar;
  // The thumb in xBar for the current offset.
  QRectF xThumb() const {
    if (!canScrollX()) return xBar;
    const qreal len = std::max<qreal>(xBar.width() * viewport.width() / content.width(), 24);
    const qreal pos = (xBar.width() - len) * (x / (content.width() - viewport.width()));
    return QRectF(xBar.left() + pos, xBar.top(), len, xBar.height());
  }
};

struct MarkdownDecoration {
  // media: the room of a picture, video or audio card that one of the view's
  // media views shows (nothing is painted).
  enum class Kind { fill, frame, line, checkbox, copyButton, focusRing, downloadButton, media };
  Kind kind = Kind::fill;
  QRectF rect;
  QColor color;
  QColor border;
  qreal radius = 0;
  int box = -1;
  bool checked = false;
  bool disabled = false;
};

struct MarkdownCodeBlock {
  QString code;
  QString language;
  QRectF copyButton;  // empty when there is nothing to copy
  int piece = -1;
  bool highlighted = false;
  QString highlightKey;
};

// A display formula's card: the header with the download button, and the
// export boundary around the (scrolling) formula.
struct MarkdownMathBlock {
  QString tex;  // normalised for display
  QRectF downloadButton;
  QRectF boundary;  // what an export captures, in the body
  int box = -1;
  int piece = -1;
  int buttonDecoration = -1;
  bool typeset = false;  // false: the source shows (still laying out, or not typesettable)
  QString key;           // of the pending layout
};

// A diagram card: "Mermaid" and the copy button (a code block of its own),
// then the drawing: a zoomable one in a viewport (the box, which does not
// scroll; `transform` maps the drawing into it, fitted until the view sets
// another), any other in a box that scrolls both ways.
struct MarkdownDiagramBlock {
  std::shared_ptr<const MermaidDiagramScene> scene;
  int box = -1;
  QRectF viewButton;  // opens the drawing's picture
  int buttonDecoration = -1;
  int piece = -1;      // the title's
  int codeBlock = -1;  // the copy button's, which copies its source
  std::optional<DiagramViewportConfig> viewport;
  QTransform transform;
  std::optional<DiagramZoomLimits> scaleLimits;  // the drawing keeps its own scale
  std::optional<DiagramToolTip> toolTip;         // shown over the drawing
  // While the drawing moves from the one it replaced: that one, and how far.
  std::shared_ptr<const MermaidDiagramScene> from;
  qreal progress = 1;
  // What is shown of the drawing: its painted picture (the view asks for one
  // of the scale and part in view), drawn through `transform`; until there
  // is one the area shows as a plain panel (none is painted on the UI thread
  // when the body has diagram layouts to ask).
  std::shared_ptr<const DiagramPicture> picture;
  QColor surface;  // what the drawing stands on
};

// A diagram still being laid out: its card's area (the height it will take,
// or a guess) shows a plain panel until it is ready.
struct MarkdownPendingDiagram {
  QString key;
  QRectF area;
};

// A table card's title row holds its download button; an export captures
// the whole table, also the part scrolled out of view.
struct MarkdownTableBlock {
  QRectF downloadButton;
  int box = -1;
  int piece = -1;  // the title's
  int buttonDecoration = -1;
};

// A picture, video or audio player in the body: the body keeps its room,
// one of the view's media views shows it there.
struct MarkdownMediaBlock {
  enum class Kind { image, video, audio };
  Kind kind = Kind::image;
  QString src;
  QString alt;         // images
  QString title;       // audio
  QString poster;      // videos
  QRectF rect;         // in the body
  bool sized = false;  // a picture whose size was known when laid out
};

// Where a point of the body falls: a piece and a position in its text.
struct MarkdownHit {
  int piece = -1;
  int offset = 0;  // local to the piece
  bool inside = false;
};

// The node tree of one body laid out at one width: text pieces with their
// formats, the boxes and lines around them, the links and code blocks, and
// the plain text that selection and copying read. Pure layout: no item, no
// signals, usable from the benchmark and tests.
class MarkdownBodyLayout {
 public:
  struct Input {
    const ChatMarkdownDocument* document = nullptr;  // null: `text` as plain text
    QString text;
    ChatMarkdownRenderMode mode = ChatMarkdownRenderMode::fallbackPlainText;
    ChatMarkdownStyleSheet sheet;
    qreal width = 400;
    bool agentSender = false;
    // The kind of a card link's card, "" when the link carries none (a
    // payload its kind refuses): such a link is its text. None: the kind as
    // the link names it.
    std::function<QString(const QString& href)> cardKind;
    bool useHighlighter = true;  // false: code stays plain (benchmarks of layout alone)
    // Display formulas are laid out on a worker (their source shows until
    // then); false lays them out at once.
    bool mathOffThread = true;
    // Whether a message's media may be fetched from this address; none:
    // public hosts only. Refused media shows as a link.
    std::function<bool(const QUrl&)> mediaAllowed{};
    // A picture's size when it was measured already (none: unknown).
    std::function<std::optional<QSize>(const QString& src)> imageSize{};
    // Work done at once on the text of the body's own blocks; the rest waits
    // for shapePending(). 0: all at once.
    int eagerShapeUnits = kMarkdownEagerShapeUnits;
    // The scale of the drawn diagram of this index that keeps its own scale
    // (none or 0: its first).
    std::function<qreal(int diagram)> diagramScale{};
    // Where diagrams are laid out and painted, heavy ones off the UI thread
    // (their card shows a panel until then); none: laid out and painted here,
    // at once (layout alone, in tests and benchmarks).
    DiagramLayouts* diagrams = nullptr;
  };

  void build(const Input& input);
  // Whether text still waits to be shaped.
  bool hasPendingShapes() const { return firstDeferred_ < pieces_.size(); }
  // Shapes waiting pieces in order for about `units` of work (at least
  // one), moving the ones after each by what it grew or shrank; whether
  // any still wait.
  bool shapePending(int units);

  qreal height() const { return height_; }
  qreal naturalWidth() const { return naturalWidth_; }
  // The width the body was laid out at, and the narrowest one at which it
  // stands as it is: its widest laid-out line and whatever else reaches
  // furthest, with a little room for glyphs that overhang. Every line keeps
  // its breaks anywhere between the two. The laid-out width itself when
  // anything there follows the width: a line set off the left edge
  // (right-to-left text), a box that scrolls, text still to be shaped.
  qreal laidOutWidth() const { return width_; }
  qreal fitWidth() const { return fitWidth_; }
  const QString& plainText() const { return plainText_; }
  const std::vector<MarkdownTextPiece>& pieces() const { return pieces_; }
  std::vector<MarkdownScrollBox>& boxes() { return boxes_; }
  const std::vector<MarkdownScrollBox>& boxes() const { return boxes_; }
  const std::vector<MarkdownDecoration>& decorations() const { return decorations_; }
  const std::vector<MarkdownCodeBlock>& codeBlocks() const { return codeBlocks_; }
  // The highlight keys still waiting for the highlighter.
  const QSet<QString>& pendingHighlights() const { return pending_; }
  const std::vector<MarkdownMathBlock>& mathBlocks() const { return mathBlocks_; }
  // The display formulas still being laid out, by their service key.
  const QSet<QString>& pendingMath() const { return pendingMath_; }
  int mathDownloadButtonAt(const QPointF& p) const;
  // Widens a range of plainText() so that it holds whole formulas: a
  // formula is selected and copied as all of its source or none of it.
  std::pair<int, int> wholeFormulas(int start, int end) const;
  // Draws a block's download button as disabled while its export runs.
  void setMathBlockBusy(int index, bool busy);
  // The block's export boundary drawn at `ratio` device pixels per pixel.
  QImage renderMathBoundary(int index, qreal ratio) const;
  const std::vector<MarkdownDiagramBlock>& diagramBlocks() const { return diagramBlocks_; }
  const std::vector<MarkdownPendingDiagram>& pendingDiagrams() const { return pendingDiagrams_; }
  void setDiagramPicture(int index, std::shared_ptr<const DiagramPicture> picture);
  const std::vector<MarkdownTableBlock>& tableBlocks() const { return tableBlocks_; }
  int diagramAt(const QPointF& p) const;  // the view button or the drawing
  void setDiagramBlockBusy(int index, bool busy);
  void setDiagramTransform(int index, const QTransform& transform);
  // Returns whether the tip changed.
  bool setDiagramToolTip(int index, std::optional<DiagramToolTip> tip);
  void setDiagramTransition(int index, std::shared_ptr<const MermaidDiagramScene> from, qreal progress);
  // `p` (body coordinates) in the drawing's own coordinates.
  QPointF diagramPoint(int index, const QPointF& p) const;
  // The whole drawing (not only what its area shows), in logical pixels.
  QSizeF diagramContentSize(int index) const;
  QImage renderDiagram(int index, qreal ratio) const;
  const std::vector<MarkdownMediaBlock>& mediaBlocks() const { return mediaBlocks_; }
  int tableDownloadButtonAt(const QPointF& p) const;
  void setTableBlockBusy(int index, bool busy);
  // The table's whole content (its export boundary), in logical pixels.
  QSizeF tableBoundarySize(int index) const;
  QImage renderTableBoundary(int index, qreal ratio) const;

  // Every link in reading order: (piece, index in the piece's links).
  std::vector<std::pair<int, int>> linkOrder() const;
  // The rectangle of a link in the body (its first line's part).
  QRectF linkRect(int piece, int link) const;
  QRectF pieceRectInBody(int piece) const;
  int boxAt(const QPointF& p) const;

  // The nearest text position to a point; `inside` when the point is on the text.
  MarkdownHit hitTest(const QPointF& p) const;
  const MarkdownBodyLink* linkAt(const QPointF& p, int* pieceOut = nullptr) const;
  int copyButtonAt(const QPointF& p) const;

  // Where, of `exposed`, the body draws text in faces that the raster
  // engine blends with gamma correction when it draws onto opaque pixels
  // (outlines in CFF, formulas) and drawings: painted onto a transparent
  // picture of the body, their look depends on what is under them.
  std::vector<QRectF> gammaBlendedAreas(const QRectF& exposed) const;

  // Paints the body; the selection runs over plainText() from `selStart` to `selEnd`.
  // Only what meets `exposed` (in the body) is drawn; an empty rect draws all.
  // `apart`: the text of gammaBlendedAreas() (asked for first) is painted
  // apart, so it is left out here.
  void paint(QPainter* painter, int selStart, int selEnd, const QColor& selectionColor,
             const QRectF& focusRect = QRectF(), const QRectF& exposed = QRectF(), bool apart = false) const;

 private:
  class Builder;
  // Moves everything of the body from `y` down by `delta`, and stretches
  // what reaches there from above `top` (the text that grew spans top to y).
  void moveBelow(qreal top, qreal y, qreal delta);
  // A code block's piece was shaped: its lines below `below` (in the box)
  // move by `delta`, and the box takes its content's new size.
  void settleBox(int index, qreal below, qreal delta);
  qreal measureNaturalWidth() const;
  qreal measureFitWidth() const;
  std::vector<MarkdownTextPiece> pieces_;
  std::vector<MarkdownScrollBox> boxes_;
  std::vector<MarkdownDecoration> decorations_;
  std::vector<MarkdownCodeBlock> codeBlocks_;
  QSet<QString> pending_;
  std::vector<MarkdownMathBlock> mathBlocks_;
  std::vector<MarkdownDiagramBlock> diagramBlocks_;
  std::vector<MarkdownPendingDiagram> pendingDiagrams_;
  bool paintsDiagrams_ = true;  // no diagram layouts: scenes are painted here
  std::vector<MarkdownTableBlock> tableBlocks_;
  std::vector<MarkdownMediaBlock> mediaBlocks_;
  QSet<QString> pendingMath_;
  std::shared_ptr<const math::MathFont> mathFont_;
  QString plainText_;
  qreal height_ = 0;
  qreal naturalWidth_ = 0;
  qreal width_ = 0;
  qreal fitWidth_ = 0;
  qreal nestedReach_ = 0;  // how wide the quotes and lists drawn nested need the body
  std::size_t firstDeferred_ = 0;
};

}  // namespace nolu
