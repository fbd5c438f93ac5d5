// Every drawing of the parser corpus and the fixtures, of every kind, read
// as a person reads it: no line runs through a box that is not one of its two
// ends, every label sits on or beside its own line, every frame holds exactly
// its members (and no other frame but those nested in it), and no two texts
// cover each other.
#include "DiagramTestKit.h"
#include "mermaid/views/DiagramRouter.h"
#include "mermaid/views/MermaidDiagramView.h"

#include <QRegularExpression>
#include <QSet>

namespace nolu {
namespace {

// How far a label's centre may lie from its line: on it, or beside it as the
// ER painter sets its labels (12 above the middle).
constexpr qreal kLabelReach = 12.5;

std::vector<test::NamedSource> everySource() {
  auto all = test::parserCorpusSources();
  for (auto& f : test::diagramFixtures()) all.push_back({QStringLiteral("fixture ") + f.name, f.source});
  for (auto& f : test::hardLayouts()) all.push_back({QStringLiteral("layout ") + f.name, f.source});
  return all;
}

// Where a recorded text's glyphs are: its measured block, centred from top to
// bottom in its box and across it unless it starts at the box's start edge.
QRectF inkOf(const RecordingDiagramCanvas::Text& t, const DiagramTextMeasurer& measurer) {
  const QSizeF size = measurer.measure(t.text, t.style.font, t.rect.width());
  const qreal w = std::min(size.width(), t.rect.width());
  const qreal x = (t.style.align & Qt::AlignHCenter) ? t.rect.center().x() - w / 2 : t.rect.left();
  return QRectF(x, t.rect.center().y() - size.height() / 2, w, size.height());
}

qreal overlapArea(const QRectF& a, const QRectF& b) {
  const QRectF i = a.intersected(b);
  return i.isValid() ? i.width() * i.height() : 0;
}

struct Faults {
  std::vector<std::string> lines;
  void add(const QString& source, const QString& what) {
    if (lines.size() < 40) lines.push_back((source + QStringLiteral(": ") + what).toStdString());
    ++count;
  }
  int count = 0;
};

QString pointsText(const std::vector<QPointF>& points) {
  QStringList parts;
  for (const QPointF& p : points) parts << QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y());
  return parts.join(u' ');
}

void checkGeometry(const QString& name, const DiagramGeometry& g, Faults& faults) {
  QHash<QString, QRectF> boxOf;
  for (const auto& b : g.boxes) boxOf.insert(b.key, b.rect);
  QHash<QString, QRectF> frameOf;
  for (const auto& f : g.frames) frameOf.insert(f.key, f.rect);
  for (const auto& r : g.routes) {
    for (std::size_t k = 0; k + 1 < r.points.size(); ++k) {
      for (const auto& b : g.boxes) {
        if (b.key == r.from || b.key == r.to) continue;
        // A line ending on a frame may not run through its members either.
        if (diagramSegmentCrossesBox(r.points[k], r.points[k + 1], b.rect)) {
          faults.add(name,
                     QStringLiteral("%1 -> %2 runs through %3: %4").arg(r.from, r.to, b.key, pointsText(r.points)));
          k = r.points.size();
          break;
        }
      }
    }
    if (r.label) {
      const qreal d = diagramDistanceToPolyline(r.label->center(), r.points);
      if (d > kLabelReach)
        faults.add(name, QStringLiteral("the label of %1 -> %2 stands %3 px off its line").arg(r.from, r.to).arg(d));
    }
  }
  for (const auto& f : g.frames) {
    const QSet<QString> members(f.members.begin(), f.members.end());
    for (const auto& b : g.boxes) {
      const bool inside = f.rect.contains(b.rect);
      if (members.contains(b.key) && !inside)
        faults.add(name, QStringLiteral("frame %1 leaves out %2").arg(f.key, b.key));
      if (!members.contains(b.key) && overlapArea(f.rect, b.rect) > 0.5)
        faults.add(name, QStringLiteral("frame %1 covers %2, not a member").arg(f.key, b.key));
    }
    for (const auto& o : g.frames) {
      if (&o == &f) continue;
      const QSet<QString> others(o.members.begin(), o.members.end());
      const bool nested = members.contains(others) || others.contains(members);
      if (!nested && overlapArea(f.rect, o.rect) > 0.5)
        faults.add(name, QStringLiteral("frames %1 and %2 overlap").arg(f.key, o.key));
    }
  }
}

void checkTexts(const QString& name, const RecordingDiagramCanvas& canvas, const DiagramTextMeasurer& measurer,
                Faults& faults) {
  std::vector<std::pair<QRectF, QString>> inks;
  for (const auto& t : canvas.texts) {
    if (t.text.trimmed().isEmpty() || t.degrees != 0) continue;
    inks.push_back({inkOf(t, measurer), t.text});
  }
  // A word wider than its box would be broken inside ("Backen/d").
  for (const auto& t : canvas.texts) {
    if (t.degrees != 0) continue;
    for (const QString& word : t.text.split(QRegularExpression(QStringLiteral("[ \\t\\n]+")), Qt::SkipEmptyParts)) {
      if (std::any_of(word.begin(), word.end(), [](QChar c) { return c.unicode() >= 0x2E80; })) continue;
      const qreal w = measurer.measure(word, t.style.font, 0).width();
      if (w > t.rect.width() + 0.5)
        faults.add(
            name,
            QStringLiteral("\"%1\" breaks inside \"%2\" (%3 in %4)").arg(t.text, word).arg(w).arg(t.rect.width()));
    }
  }
  for (std::size_t i = 0; i < inks.size(); ++i) {
    for (std::size_t j = i + 1; j < inks.size(); ++j) {
      if (overlapArea(inks[i].first, inks[j].first) > 1)
        faults.add(name, QStringLiteral("\"%1\" and \"%2\" overlap").arg(inks[i].second, inks[j].second));
    }
  }
}

// Text of fixed sizes (the sizes the rules are stated in), and text as the
// toolkit measures it in the installed fonts.
class DiagramDrawings : public testing::TestWithParam<bool> {};

TEST_P(DiagramDrawings, EveryCorpusDrawingKeepsLinesLabelsFramesAndTextsApart) {
  const DiagramTextMeasurer& measurer = GetParam() ? test::fixedText() : DiagramTextMeasurer::standard();
  MermaidBlockLook look;
  look.availableWidth = 640;
  Faults faults;
  int drawn = 0;
  for (const auto& s : everySource()) {
    const auto parsed = parseMermaid(s.source);
    if (!parsed.diagram) continue;
    const auto view = mermaidDiagramViewFor(parsed, look, measurer);
    if (!view.scene) continue;
    ++drawn;
    checkGeometry(s.name, view.scene->geometry(), faults);
    // Texts only as the toolkit measures them: the fixed sizes make every
    // line 20 high, however small its font.
    if (GetParam()) continue;
    RecordingDiagramCanvas canvas;
    view.scene->paint(canvas);
    checkTexts(s.name, canvas, measurer, faults);
  }
  EXPECT_GT(drawn, 100);
  for (const auto& line : faults.lines) ADD_FAILURE() << line;
  EXPECT_EQ(faults.count, 0);
}

INSTANTIATE_TEST_SUITE_P(Measurers, DiagramDrawings, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "FixedText" : "ToolkitText"; });

}  // namespace
}  // namespace nolu
