/*
 * Lays out and paints two card-shaped diagrams, a kanban board and a list of requirement cards.
 * Each constructor does all the measuring and stores rectangles, texts and styles, and paint only
 * draws what was stored, so a change of width or font needs a new view. The kanban view keeps its
 * board alive, because its cards point into it and painting reads the board again. The requirement
 * view copies its strings into runs and needs its diagram only during construction.
 */
#include "mermaid/views/MermaidBoardViews.h"

#include "mermaid/views/DiagramColors.h"

namespace nolu {

namespace {

const std::array<QColor, 8> kColumnPalette = {
    QColor(0x0F, 0x76, 0x6E), QColor(0x1D, 0x4E, 0xD8), QColor(0xB4, 0x53, 0x09), QColor(0x16, 0x65, 0x34),
    QColor(0x9A, 0x34, 0x12), QColor(0x7C, 0x3A, 0xED), QColor(0xDB, 0x27, 0x77), QColor(0x08, 0x91, 0xB2)};

constexpr qreal kColumnWidth = 168;

// A rectangle with its top corners rounded by `top` and its bottom ones by
// `bottom`.
QPainterPath partRounded(const QRectF& r, qreal top, qreal bottom) {
  // The outline starts on the left edge just below the top corner and runs clockwise. Qt's arc
  // angles count counter-clockwise from three o'clock, hence the sweeps of -90. A radius of 0
  // skips its arcs, and the lines then meet in a square corner, which lets a header and the body
  // under it join along a straight edge.
  QPainterPath p;
  p.moveTo(r.left(), r.top() + top);
  if (top > 0) p.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
  p.lineTo(r.right() - top, r.top());
  if (top > 0) p.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
  p.lineTo(r.right(), r.bottom() - bottom);
  if (bottom > 0) p.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
  p.lineTo(r.left() + bottom, r.bottom());
  if (bottom > 0) p.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
  p.closeSubpath();
  return p;
}

QPainterPath rounded(const QRectF& r, qreal radius) {
  QPainterPath p;
  p.addRoundedRect(r, radius, radius);
  return p;
}

qreal luminance(const QColor& c) {
  // The sRGB channels are made linear before they are weighted. The weights add up to 1, so the
  // result runs from 0 for black to 1 for white.
  const auto lin = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

}  // namespace

// The second remainder brings negative indices into range, since C++ keeps the sign: -1 gives -1,
// then 7, the last colour. Index 8 starts over at the first.
QColor MermaidKanbanView::columnColor(int index) { return kColumnPalette[std::size_t(((index % 8) + 8) % 8)]; }

// Matching ignores case but needs the exact words. Any other text, an empty one included, gets the
// violet at the end.
QColor MermaidKanbanView::priorityColor(const QString& priority) {
  const QString p = priority.toLower();
  if (p == u"very high") return QColor(0xB9, 0x1C, 0x1C);
  if (p == u"high") return QColor(0xEA, 0x58, 0x0C);
  if (p == u"low") return QColor(0x25, 0x63, 0xEB);
  if (p == u"very low") return QColor(0x6B, 0x72, 0x80);
  return QColor(0x7C, 0x3A, 0xED);
}

MermaidKanbanView::MermaidKanbanView(std::shared_ptr<const ChatMermaidKanbanBoard> board, const MermaidBlockLook& look,
                                     const DiagramTextMeasurer& measurer)
    : look_(look), board_(std::move(board)) {
  const qreal s = look_.size();
  titleStyle_ = look_.style(s - 1, 700);
  countStyle_ = look_.style(s - 2, 700);
  cardStyle_ = look_.style(s - 1);
  chipFont_ = diagramFont(look.baseFont, s - 4, 600);
  // Light surfaces get opaque white cards, dark ones a faint white veil that lets the panel show
  // through. The test is on linear light, so a middle grey of 128, at about 0.22, counts as dark.
  cardFill_ = luminance(look.surfaceColor) > 0.5 ? QColor(Qt::white) : withDiagramAlpha(Qt::white, 0.08);
  const int n = int(board_->columns.size());
  qreal tallest = 0;
  for (int i = 0; i < n; ++i) {
    const auto& col = board_->columns[std::size_t(i)];
    Column c;
    // Columns start 178 px apart: the first at 12, the second at 190.
    const qreal x = 12 + i * (kColumnWidth + 10);
    const QString count = QString::number(col.cards.size());
    const QSizeF cs = diagramLineSize(measurer, count, countStyle_.font);
    // The count is measured first and the title gets what is left after 10 px of padding on both
    // sides and 6 px between the two. The floor of 1 keeps the width positive when a count is very
    // wide.
    const qreal titleWidth = std::max<qreal>(kColumnWidth - 20 - 6 - cs.width(), 1);
    c.titleText = elideDiagramLines(measurer, col.title, titleStyle_.font, titleWidth, 2);
    const QSizeF ts = measurer.measure(c.titleText, titleStyle_.font, titleWidth);
    const qreal inner = std::max(ts.height(), cs.height());
    c.header = QRectF(x, 12, kColumnWidth, inner + 14);
    // The 7 is half of the header's 14 px of vertical padding. The taller of title and count fills
    // the inner height and the other is centred against it.
    c.title = QRectF(x + 10, 12 + 7 + (inner - ts.height()) / 2, titleWidth, ts.height());
    c.count = QRectF(QPointF(x + kColumnWidth - 10 - cs.width(), 12 + 7 + (inner - cs.height()) / 2), cs);
    qreal y = c.header.bottom() + 6;
    const qreal cardWidth = kColumnWidth - 12;
    for (const auto& card : col.cards) {
      Card k;
      // This points into the board's own card list. It stays valid because the view shares
      // ownership of the board and the board is const here.
      k.card = &card;
      const QSizeF text = measurer.measure(card.text, cardStyle_.font, cardWidth - 16);
      k.text = QRectF(x + 6 + 8, y + 7, std::min(text.width(), cardWidth - 16), text.height());
      std::vector<Chip> chips;
      if (card.priority) chips.push_back({{}, *card.priority, priorityColor(*card.priority), {}});
      if (card.assigned) chips.push_back({{}, u'@' + *card.assigned, QColor(0x37, 0x41, 0x51), QColor(0, 0, 0, 17)});
      if (card.ticket)
        chips.push_back({{}, u'#' + *card.ticket, QColor(0x1D, 0x4E, 0xD8), QColor(0x1D, 0x4E, 0xD8, 17)});
      // The priority chip is pushed before the others, so when there is one it is at index 0. Keep
      // that order, or this fill lands on another chip.
      if (card.priority) chips[0].fill = withDiagramAlpha(chips[0].ink, 0.12);
      qreal h = 7 + text.height();
      if (!chips.empty()) {
        std::vector<QSizeF> sizes;
        for (auto& chip : chips) {
          // The text may take 128 px: the 140 px inside the card less 12 px of chip padding. A
          // padded chip therefore never exceeds the row width it is wrapped in.
          chip.text = elideDiagramLine(measurer, chip.text, chipFont_, cardWidth - 16 - 12);
          const QSizeF cs2 = diagramLineSize(measurer, chip.text, chipFont_);
          sizes.push_back(QSizeF(cs2.width() + 12, cs2.height() + 4));
        }
        qreal rowsHeight = 0;
        const auto at = wrapDiagramRow(sizes, cardWidth - 16, 4, 4, false, &rowsHeight);
        // The wrapped positions count from (0, 0). They move to the card's text edge and 5 px
        // below its text, so h must not yet include the chip rows here.
        for (std::size_t j = 0; j < chips.size(); ++j)
          chips[j].rect = QRectF(at[j] + QPointF(x + 6 + 8, y + h + 5), sizes[j]);
        h += 5 + rowsHeight;
      }
      h += 7;
      k.chips = std::move(chips);
      k.rect = QRectF(x + 6, y, cardWidth, h);
      c.cards.push_back(std::move(k));
      // The 6 px after a card separates it from the next one and, after the last card, becomes the
      // bottom padding of the body.
      y += h + 6;
    }
    if (col.cards.empty()) {
      const QSizeF dash = diagramLineSize(measurer, QStringLiteral("—"), cardStyle_.font);
      c.empty = QRectF(QPointF(x + 6, y + 6), dash);
      y += dash.height() + 12 + 6;
    }
    // Each body ends at its own content, so columns differ in height. Only the view's height
    // follows the tallest.
    c.body = QRectF(x, c.header.bottom(), kColumnWidth, y - c.header.bottom());
    tallest = std::max(tallest, c.body.bottom());
    columns_.push_back(std::move(c));
  }
  // Both 12 px margins, the columns and the gaps between them: 3 columns need 24 + 504 + 20 = 548.
  // Without columns the max keeps the gap term from going negative.
  const qreal needed = 24 + n * kColumnWidth + std::max(0, n - 1) * 10;
  size_ = QSizeF(look_.width(needed), tallest + 12);
}

void MermaidKanbanView::paint(DiagramCanvas& canvas) const {
  paintDiagramCard(canvas, QRectF(QPointF(), size_), look_.panel, look_.border);
  // Laid-out columns match the board's by index, which the card count below relies on.
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const Column& c = columns_[i];
    const QColor col = columnColor(int(i));
    const QPainterPath header = partRounded(c.header, 8, 0);
    canvas.fillPath(header, withDiagramAlpha(col, 0.14));
    canvas.strokePath(header, withDiagramAlpha(col, 0.4), 1);
    if (!c.titleText.isEmpty()) canvas.text(c.title, c.titleText, {titleStyle_.font, col});
    canvas.text(c.count, QString::number(board_->columns[i].cards.size()),
                {countStyle_.font, withDiagramAlpha(col, 0.8)});
    const QPainterPath body = partRounded(c.body, 0, 8);
    canvas.fillPath(body, withDiagramAlpha(col, 0.04));
    canvas.strokePath(body, withDiagramAlpha(look_.ink, 0.12), 1);
    // The rectangle was set only for a column without cards, so an empty one means there is no
    // dash to draw.
    if (!c.empty.isEmpty()) canvas.text(c.empty, QStringLiteral("—"), {cardStyle_.font, look_.textAt(0.4)});
    for (const Card& k : c.cards) {
      // A faint copy one pixel lower serves as the shadow. It has to be drawn before the card that
      // covers it.
      canvas.fillPath(rounded(k.rect.translated(0, 1), 6), QColor::fromRgbF(0, 0, 0, 0.04f));
      canvas.fillPath(rounded(k.rect, 6), cardFill_);
      canvas.strokePath(rounded(k.rect, 6), QColor(0, 0, 0, 20), 1);
      // Wrapped lines start at the card's start edge, as its chips do.
      if (!k.card->text.isEmpty())
        canvas.text(k.text, k.card->text, {cardStyle_.font, cardStyle_.color, Qt::AlignLeading});
      for (const Chip& chip : k.chips) {
        canvas.fillPath(rounded(chip.rect, 4), chip.fill);
        // Takes off the same 6 and 2 px that the constructor added around the measured text.
        canvas.text(chip.rect.adjusted(6, 2, -6, -2), chip.text, {chipFont_, chip.ink});
      }
    }
  }
}

QString MermaidRequirementView::badgeText(ChatMermaidRequirementKind kind) {
  using K = ChatMermaidRequirementKind;
  switch (kind) {
    case K::requirement:
      return QStringLiteral("Requirement");
    case K::functionalRequirement:
      return QStringLiteral("Functional");
    case K::interfaceRequirement:
      return QStringLiteral("Interface");
    case K::performanceRequirement:
      return QStringLiteral("Performance");
    case K::physicalRequirement:
      return QStringLiteral("Physical");
    case K::designConstraint:
      return QStringLiteral("Constraint");
  }
  // Reached only by a value outside the enumerators above.
  return QStringLiteral("Requirement");
}

MermaidRequirementView::MermaidRequirementView(std::shared_ptr<const ChatMermaidRequirementDiagram> diagram,
                                               const MermaidBlockLook& look, const DiagramTextMeasurer& measurer)
    : look_(look) {
  const qreal s = look_.size();
  const qreal w = look_.width(240);
  // The width less 12 px outside and 10 px inside the card on each side: a view 240 wide leaves
  // 196. Content therefore starts at x = 22, the number used for the fields and lines below.
  const qreal inner = w - 24 - 20;  // the content width of an inner card
  const DiagramTextStyle badgeBase{diagramFont(look.baseFont, s - 4, 700), QColor()};
  const DiagramTextStyle name = look_.style(s, 700);
  const DiagramTextStyle fieldLabel{diagramFont(look.baseFont, s - 2, 600), look_.textAt(0.6)};
  const DiagramTextStyle fieldValue = look_.style(s - 2);
  // The bottom of the last card. The lambda below captures it by reference and moves it on, so the
  // order of calls is the order of the cards down the view.
  qreal y = 0;
  // One card: a header (badge and name, or a heading) and its lines.
  const auto card = [&](const QColor& accent, const std::optional<QString>& badge, const QString& heading,
                        const DiagramTextStyle& headingStyle, const std::vector<std::pair<QString, QString>>& fields,
                        const std::vector<QString>& lines, qreal lineGap) {
    InnerCard c;
    const qreal top = y + 12;
    qreal cy = top + 10;
    qreal x = 12 + 10;
    qreal rowHeight = 0;
    if (badge) {
      DiagramTextStyle bs = badgeBase;
      bs.color = accent;
      const QSizeF bsz = diagramLineSize(measurer, *badge, bs.font);
      c.badge = QRectF(x, cy, bsz.width() + 12, bsz.height() + 4);
      c.badgeFill = withDiagramAlpha(accent, 0.14);
      c.runs.push_back({c.badge.adjusted(6, 2, -6, -2), *badge, bs});
      x = c.badge.right() + 8;
      rowHeight = c.badge.height();
    }
    // From the current x to the right content edge, which is the full inner width without a badge.
    // The floor of 1 covers a badge that uses up the row.
    const qreal headWidth = std::max<qreal>(12 + 10 + inner - x, 1);
    const QSizeF hs = measurer.measure(heading, headingStyle.font, headWidth);
    rowHeight = std::max(rowHeight, hs.height());
    if (badge) {
      // The row is centred: the badge moves down beside a taller name.
      c.badge.moveTop(cy + (rowHeight - c.badge.height()) / 2);
      // The badge's text is still the last run, because the heading is added only afterwards. It
      // was placed before the row's height was known and has to follow the moved badge.
      c.runs.back().rect = c.badge.adjusted(6, 2, -6, -2);
    }
    c.runs.push_back({QRectF(x, cy + (rowHeight - hs.height()) / 2, std::min(hs.width(), headWidth), hs.height()),
                      heading, headingStyle});
    cy += rowHeight;
    for (const auto& [label, value] : fields) {
      cy += 4;
      const QString l = label + QStringLiteral(": ");
      const QSizeF ls = diagramLineSize(measurer, l, fieldLabel.font);
      // The value wraps in the room to the right of its label, so its further lines align with its
      // first one. The row then takes the height of the taller of the two.
      const qreal valueWidth = std::max<qreal>(inner - ls.width(), 1);
      const QSizeF vs = measurer.measure(value, fieldValue.font, valueWidth);
      c.runs.push_back({QRectF(QPointF(22, cy), ls), l, fieldLabel});
      c.runs.push_back({QRectF(22 + ls.width(), cy, std::min(vs.width(), valueWidth), vs.height()), value, fieldValue});
      cy += std::max(ls.height(), vs.height());
    }
    bool first = true;
    for (const QString& line : lines) {
      // The first line keeps 4 px from the heading, and the caller's gap applies only between
      // lines.
      cy += first ? 4 : lineGap;
      first = false;
      const QSizeF ls = measurer.measure(line, fieldValue.font, inner);
      c.runs.push_back({QRectF(22, cy, std::min(ls.width(), inner), ls.height()), line, fieldValue});
      cy += ls.height();
    }
    // Mirrors the 10 px of padding above the heading.
    c.rect = QRectF(12, top, w - 24, cy + 10 - top);
    y = c.rect.bottom();
    return c;
  };
  const QColor blue(0x1D, 0x4E, 0xD8);
  const QColor green(0x16, 0x65, 0x34);
  for (const auto& r : diagram->requirements) {
    std::vector<std::pair<QString, QString>> fields;
    // Fields without content are left out, label included. For the optional ones, a missing value
    // and an empty one count the same.
    if (!r.id.isEmpty()) fields.push_back({QStringLiteral("ID"), r.id});
    if (!r.text.isEmpty()) fields.push_back({QStringLiteral("Text"), r.text});
    if (r.risk && !r.risk->isEmpty()) fields.push_back({QStringLiteral("Risk"), *r.risk});
    if (r.verifyMethod && !r.verifyMethod->isEmpty()) fields.push_back({QStringLiteral("Verify"), *r.verifyMethod});
    InnerCard c = card(blue, badgeText(r.kind), r.name, name, fields, {}, 0);
    c.fill = withDiagramAlpha(blue, 0.06);
    c.border = withDiagramAlpha(blue, 0.3);
    cards_.push_back(std::move(c));
  }
  for (const auto& e : diagram->elements) {
    std::vector<std::pair<QString, QString>> fields;
    if (e.type && !e.type->isEmpty()) fields.push_back({QStringLiteral("Type"), *e.type});
    if (e.docRef && !e.docRef->isEmpty()) fields.push_back({QStringLiteral("DocRef"), *e.docRef});
    InnerCard c = card(green, QStringLiteral("Element"), e.name, name, fields, {}, 0);
    c.fill = withDiagramAlpha(green, 0.06);
    c.border = withDiagramAlpha(green, 0.3);
    cards_.push_back(std::move(c));
  }
  if (!diagram->relations.empty()) {
    std::vector<QString> lines;
    for (const auto& r : diagram->relations)
      lines.push_back(r.source + QStringLiteral("  ─") + r.type + QStringLiteral("→  ") + r.target);
    // Without a badge the heading starts at the left content edge. All relations share this one
    // card, one wrapped text per relation.
    InnerCard c = card(look_.ink, std::nullopt, QStringLiteral("关系"), look_.style(s - 1, 700), {}, lines, 3);
    c.fill = withDiagramAlpha(look_.ink, 0.04);
    c.border = withDiagramAlpha(look_.ink, 0.12);
    cards_.push_back(std::move(c));
  }
  // A diagram without any cards leaves y at 0, and the view is then just 8 px high.
  size_ = QSizeF(w, y + 8);
}

void MermaidRequirementView::paint(DiagramCanvas& canvas) const {
  paintDiagramCard(canvas, QRectF(QPointF(), size_), look_.panel, look_.border);
  for (const InnerCard& c : cards_) {
    canvas.fillPath(rounded(c.rect, 8), c.fill);
    canvas.strokePath(rounded(c.rect, 8), c.border, 1);
    // The relations card has no badge and its rectangle stays empty. The fill goes down before the
    // runs, since the badge's text is one of them.
    if (!c.badge.isEmpty()) canvas.fillPath(rounded(c.badge, 4), c.badgeFill);
    for (const Run& r : c.runs)
      if (!r.text.isEmpty()) canvas.text(r.rect, r.text, r.style);
  }
}

}  // namespace nolu
