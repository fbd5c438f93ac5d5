/*
 * Lays out and draws two Mermaid diagrams, the git graph and the user journey. For the git graph,
 * branchNames() places the names and headerExtra() turns their further rows into a downward shift;
 * paint() works both out again at each draw, while the view's constructor uses them with
 * textRight() to size the scene, so measuring and drawing must change together. The journey places
 * its texts and bars once, in its constructor, as items_ and bars_, and its paint() walks the two
 * lists side by side.
 */
#include "mermaid/views/MermaidGitJourneyViews.h"

#include "mermaid/views/DiagramColors.h"

namespace nolu {

const std::array<QColor, 8> mermaidGitLanePalette = {
    QColor(0x16, 0xA3, 0x4A), QColor(0x25, 0x63, 0xEB), QColor(0xF9, 0x73, 0x16), QColor(0x7C, 0x3A, 0xED),
    QColor(0xDB, 0x27, 0x77), QColor(0x08, 0x91, 0xB2), QColor(0xDC, 0x26, 0x26), QColor(0x65, 0xA3, 0x0D)};

namespace {

// The second modulo brings a negative lane into range: -1 gives -1, then 7, the last colour.
QColor laneColor(int lane) { return mermaidGitLanePalette[std::size_t(((lane % 8) + 8) % 8)]; }

}  // namespace

// laneOf is a hash with no fixed order, so the names are sorted by lane and then by name. Without
// that, the row a name lands in could differ from one call to the next.
std::vector<MermaidGitGraphPainter::BranchName> MermaidGitGraphPainter::branchNames() const {
  const qreal s = fontSize.value_or(13);
  const QFont header = diagramFont(font, s - 2, 700);
  std::vector<BranchName> names;
  for (auto it = laneOf.cbegin(); it != laneOf.cend(); ++it) names.push_back({it.key(), it.value(), {}});
  std::sort(names.begin(), names.end(), [](const BranchName& a, const BranchName& b) {
    return a.lane != b.lane ? a.lane < b.lane : a.name < b.name;
  });
  // The right edge of the last name put in each row. Names come in lane order, so comparing with
  // that one edge is enough to find a free row.
  std::vector<qreal> rowRight;
  for (BranchName& n : names) {
    const QSizeF ts = diagramLineSize(*measurer, n.name, header);
    const qreal left = std::max<qreal>(4, laneX(n.lane) - ts.width() / 2);
    // Lane 0 is centred at 34, so a name 60 wide spans 4 to 64. A name 40 wide on lane 1, centred
    // at 70, would start at 50, which is less than 64 + 8, so it opens the second row.
    std::size_t row = 0;
    while (row < rowRight.size() && left < rowRight[row] + 8) ++row;
    if (row == rowRight.size()) rowRight.push_back(0);
    rowRight[row] = left + ts.width();
    n.rect = QRectF(QPointF(left, 8 + qreal(row) * (ts.height() + 2)), ts);
  }
  return names;
}

// What the names take beyond a single row. With names 16 high, one row ends at 24 and gives 0; a
// second row spans 26 to 42 and gives 18. Without names the result would be -8, hence the floor at
// 0.
qreal MermaidGitGraphPainter::headerExtra() const {
  qreal bottom = 0;
  qreal first = 0;
  for (const auto& n : branchNames()) {
    bottom = std::max(bottom, n.rect.bottom());
    first = std::max(first, n.rect.height());
  }
  return std::max<qreal>(0, bottom - (8 + first));
}

qreal MermaidGitGraphPainter::textRight() const {
  if (!diagram) return 0;
  const qreal s = fontSize.value_or(13);
  const QFont small = diagramFont(font, s - 3);
  const QFont tagFont = diagramFont(font, s - 3, 700);
  qreal right = 0;
  for (const auto& c : diagram->commits) {
    qreal x = tagColumn();
    // These steps mirror the text placement in paint(): the pill is 10 wider than its tag and 6
    // more go before the label. A change to one must be made in the other, or the scene's width no
    // longer fits the texts.
    if (c.tag && !c.tag->isEmpty()) x += diagramLineSize(*measurer, *c.tag, tagFont).width() + 10 + 6;
    const QString label = c.mergedBranch ? QStringLiteral("merge ") + *c.mergedBranch : c.id;
    right = std::max(right, x + diagramLineSize(*measurer, label, small).width());
  }
  return right;
}

void MermaidGitGraphPainter::paint(DiagramCanvas& canvas) const {
  if (!diagram) return;
  const qreal s = fontSize.value_or(13);
  const auto lane = [&](const QString& branch) { return laneOf.value(branch, 0); };
  const qreal extra = headerExtra();
  const auto row = [&](int j) { return 40 + extra + 56.0 * j; };
  // Branch names over their lanes.
  const QFont header = diagramFont(font, s - 2, 700);
  for (const auto& n : branchNames()) canvas.text(n.rect, n.name, {header, laneColor(n.lane)});
  const auto& commits = diagram->commits;
  const int n = int(commits.size());
  // Connections: along the branch, then merge curves.
  QHash<QString, int> last;  // branch -> its latest commit so far
  // Lines and curves go first so that the dots cover their ends. A branch's first commit finds no
  // entry in last and gets no line; likewise a merge from a branch without an earlier commit gets
  // no curve.
  for (int j = 0; j < n; ++j) {
    const auto& c = commits[std::size_t(j)];
    const int l = lane(c.branch);
    if (const auto k = last.constFind(c.branch); k != last.cend()) {
      QPainterPath line(QPointF(laneX(l), row(*k)));
      line.lineTo(laneX(l), row(j));
      canvas.strokePath(line, withDiagramAlpha(laneColor(l), 0.5), 2.4);
    }
    if (c.mergedBranch) {
      if (const auto g = last.constFind(*c.mergedBranch); g != last.cend()) {
        const int m = lane(*c.mergedBranch);
        const QPointF from(laneX(m), row(*g));
        const QPointF to(laneX(l), row(j));
        QPainterPath curve(from);
        // The control points lie 28 below the start and 28 above the end, half the row step of 56,
        // so the curve leaves and enters its lanes vertically.
        curve.cubicTo(from + QPointF(0, 28), to - QPointF(0, 28), to);
        canvas.strokePath(curve, withDiagramAlpha(laneColor(m), 0.4), 2.0);
      }
    }
    // Recorded only after both lookups, so that they find earlier commits and not this one.
    last.insert(c.branch, j);
  }
  // Commits: dots and rings; right of the lanes, the tag and then the text.
  const QFont small = diagramFont(font, s - 3);
  const QFont tagFont = diagramFont(font, s - 3, 700);
  const qreal tagX = tagColumn();
  const QColor ring = dark ? withDiagramAlpha(Qt::white, 0.3) : QColor(Qt::white);
  for (int j = 0; j < n; ++j) {
    const auto& c = commits[std::size_t(j)];
    const int l = lane(c.branch);
    const QColor colour = laneColor(l);
    const QPointF p(laneX(l), row(j));
    QPainterPath dot;
    dot.addEllipse(p, 8, 8);
    canvas.fillPath(dot, colour);
    canvas.strokePath(dot, ring, 2.0);
    qreal x = tagX;
    if (c.tag && !c.tag->isEmpty()) {
      const QSizeF ts = diagramLineSize(*measurer, *c.tag, tagFont);
      QPainterPath pill;
      pill.addRoundedRect(QRectF(tagX - 2, p.y() - ts.height() / 2 - 3, ts.width() + 10, ts.height() + 6), 4, 4);
      canvas.fillPath(pill, withDiagramAlpha(colour, 0.12));
      canvas.strokePath(pill, withDiagramAlpha(colour, 0.4), 1.0);
      canvas.text(QRectF(QPointF(tagX + 3, p.y() - ts.height() / 2), ts), *c.tag, {tagFont, colour});
      x += ts.width() + 10 + 6;
    }
    const QString label = c.mergedBranch ? QStringLiteral("merge ") + *c.mergedBranch : c.id;
    // Comes after the tag, so a commit with an empty label still shows its tag.
    if (label.isEmpty()) continue;
    const QSizeF ls = diagramLineSize(*measurer, label, small);
    canvas.text(QRectF(QPointF(x, p.y() - ls.height() / 2), ls), label, {small, withDiagramAlpha(textColor, 0.5)});
  }
}

MermaidGitGraphView::MermaidGitGraphView(std::shared_ptr<const ChatMermaidGitGraph> graph, const MermaidBlockLook& look,
                                         const DiagramTextMeasurer& measurer) {
  maxView_ = 400;
  // A name listed twice keeps its later lane, since insert() replaces the value. The graph must
  // not be null here.
  for (int i = 0; i < int(graph->branches.size()); ++i) painter_.laneOf.insert(graph->branches[std::size_t(i)], i);
  const qreal lanes = qreal(graph->branches.size()) * 36 + 16;
  size_ = QSizeF(lanes + 160, qreal(graph->commits.size()) * 56 + 40 + 32);
  // The move empties graph, so the lanes and the base size are taken from it beforehand.
  painter_.diagram = std::move(graph);
  painter_.font = look.baseFont;
  painter_.fontSize = look.baseSize;
  painter_.textColor = diagramInkColor(look.baseColor, 0.88);
  painter_.dark = isDarkDiagramSurface(look.surfaceColor);
  // The painter's diagram, lanes, font, size and measurer must be set by now, because the three
  // calls below measure with them.
  painter_.measurer = &measurer;
  // Longer texts and names, and names in more rows, widen and lengthen it.
  qreal namesRight = 0;
  for (const auto& n : painter_.branchNames()) namesRight = std::max(namesRight, n.rect.right());
  size_.setWidth(std::max({size_.width(), painter_.textRight() + 12, namesRight + 12}));
  size_.setHeight(size_.height() + painter_.headerExtra());
}

QColor MermaidJourneyView::scoreColor(int score) {
  switch (score) {
    case 1:
      return QColor(0xDC, 0x26, 0x26);
    case 2:
      return QColor(0xF9, 0x73, 0x16);
    case 3:
      return QColor(0xEA, 0xB3, 0x08);
    case 4:
      return QColor(0x65, 0xA3, 0x0D);
    case 5:
      return QColor(0x16, 0xA3, 0x4A);
    default:
      return QColor(0x6B, 0x72, 0x80);
  }
}

// Places the content from top to bottom, with y as the top of the next piece. Items point at tasks
// inside the journey, which journey_ keeps alive; the measurer is held by reference and must
// outlive the view.
MermaidJourneyView::MermaidJourneyView(std::shared_ptr<const ChatMermaidJourney> journey, const MermaidBlockLook& look,
                                       const DiagramTextMeasurer& measurer)
    : journey_(std::move(journey)), look_(look), measurer_(measurer) {
  const qreal base = look_.size();
  const qreal w = look_.width(360);
  titleStyle_ = look_.style(base + 1, 700);
  bandStyle_ = look_.style(base, 700);
  taskStyle_ = look_.style(base - 1);
  actorStyle_ = {diagramFont(look.baseFont, base - 2), look_.textAt(0.6)};
  scoreFont_ = diagramFont(look.baseFont, base - 1, 700);
  qreal y = 0;
  if (!journey_->title.isEmpty()) {
    const QString t = elideDiagramLine(measurer, journey_->title, titleStyle_.font, w - 32);
    items_.push_back({Item::Kind::title, QRectF(QPointF(16, 14), diagramLineSize(measurer, t, titleStyle_.font)), t,
                      nullptr, QRectF(), QString()});
    y = items_.back().rect.bottom();
  }
  for (const auto& section : journey_->sections) {
    if (!section.name.isEmpty()) {
      const QString t = elideDiagramLine(measurer, section.name, bandStyle_.font, w - 32);
      const qreal h = diagramLineSize(measurer, t, bandStyle_.font).height() + 16;
      items_.push_back({Item::Kind::band, QRectF(0, y, w, h), t, nullptr, QRectF(), QString()});
      y += h;
    }
    for (const auto& task : section.tasks) {
      // Free width: what is left of the row after the score group and gaps;
      // the name takes three shares of it, the actors at most one.
      const bool actors = !task.actors.empty();
      // For w = 360 and a task with actors, free is 160: the name gets 120 and the actors 40. The
      // score group then starts at 144, and the actors run from 304 to at most 344, which leaves
      // the margin of 16.
      const qreal free = std::max<qreal>(0, w - 32 - 8 - 152 - (actors ? 8 : 0));
      const qreal nameWidth = actors ? free * 3 / 4 : free;
      const QString name = elideDiagramLine(measurer, task.name, taskStyle_.font, nameWidth);
      const QSizeF ns = diagramLineSize(measurer, name, taskStyle_.font);
      const qreal h = std::max<qreal>(20, ns.height());
      Item item{
          Item::Kind::task, QRectF(16, y + 6 + (h - ns.height()) / 2, ns.width(), ns.height()), name, &task, QRectF(),
          QString()};
      const qreal group = 16 + nameWidth + 8;
      // Pushed for each task, even at score 0 where the width is 0, because paint() pairs bars
      // with task items by order. A score of 3 gives 72 of the full 120; scores outside 0 to 5 are
      // clamped for the length only.
      bars_.push_back(QRectF(group, y + 6 + (h - 20) / 2, std::clamp(task.score, 0, 5) / 5.0 * 120, 20));
      if (actors) {
        const QString joined = QStringList(task.actors.begin(), task.actors.end()).join(QStringLiteral(", "));
        const QString text = elideDiagramLine(measurer, joined, actorStyle_.font, free / 4);
        const QSizeF as = diagramLineSize(measurer, text, actorStyle_.font);
        item.actors = QRectF(group + 152 + 8, y + 6 + (h - as.height()) / 2, as.width(), as.height());
        item.actorText = text;
      }
      items_.push_back(item);
      // The row's height plus 6 above and 6 below, matching the y + 6 used for its parts.
      y += h + 12;
    }
  }
  size_ = QSizeF(w, y + 8);
}

void MermaidJourneyView::paint(DiagramCanvas& canvas) const {
  paintDiagramCard(canvas, QRectF(QPointF(), size_), look_.panel, look_.border);
  const QColor bandFill = withDiagramAlpha(look_.ink, 0.04);
  const QColor bandLine = withDiagramAlpha(look_.ink, 0.12);
  std::size_t bar = 0;
  for (const Item& item : items_) {
    switch (item.kind) {
      case Item::Kind::title:
        canvas.text(item.rect, item.text, titleStyle_);
        break;
      case Item::Kind::band: {
        QPainterPath band;
        band.addRect(item.rect);
        canvas.fillPath(band, bandFill);
        QPainterPath lines;
        lines.addRect(QRectF(item.rect.left(), item.rect.top(), item.rect.width(), 1));
        lines.addRect(QRectF(item.rect.left(), item.rect.bottom() - 1, item.rect.width(), 1));
        canvas.fillPath(lines, bandLine);
        const QSizeF ts = diagramLineSize(measurer_, item.text, bandStyle_.font);
        canvas.text(QRectF(QPointF(16, item.rect.top() + 8), ts), item.text, bandStyle_);
        break;
      }
      case Item::Kind::task: {
        if (!item.text.isEmpty()) canvas.text(item.rect, item.text, taskStyle_);
        // The index must advance once per task item, whether or not its name or bar is drawn, or
        // later tasks would get the wrong bars.
        const QRectF b = bars_[bar++];
        const QColor c = scoreColor(item.task->score);
        if (b.width() > 0) {
          QPainterPath shape;
          shape.addRoundedRect(b, 4, 4);
          canvas.fillPath(shape, c);
        }
        // Number and colour use the unclamped score: 7 shows a full bar in the fallback grey,
        // labelled 7.
        const QString score = QString::number(item.task->score);
        const QSizeF ss = diagramLineSize(measurer_, score, scoreFont_);
        canvas.text(QRectF(QPointF(b.right() + 6, b.center().y() - ss.height() / 2), ss), score, {scoreFont_, c});
        if (!item.actors.isEmpty()) canvas.text(item.actors, item.actorText, actorStyle_);
        break;
      }
    }
  }
}

}  // namespace nolu
