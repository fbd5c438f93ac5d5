// Every diagram kind with a view, over real sources: each parsed source of
// the parser corpus gets a drawing (or is refused as too large), never its
// source, and the fixture of each kind paints ink on its card in the light
// and the dark theme. With NOLU_DIAGRAM_PNG_DIR set, the fixtures are also
// written there as PNG files to look at.
#include "DiagramTestKit.h"
#include "mermaid/parser/models/ChatMermaidSequences.h"
#include "mermaid/views/MermaidDiagramView.h"

#include <QImage>
#include <QPainter>
#include <set>

namespace nolu {
namespace {

const std::set<ChatMermaidDiagramKind> kDrawnKinds = [] {
  std::set<ChatMermaidDiagramKind> kinds;
  for (int k = 0; k < kChatMermaidDiagramKindCount; ++k) kinds.insert(ChatMermaidDiagramKind(k));
  return kinds;
}();

TEST(DiagramKinds, EveryParsedCorpusSourceOfADrawnKindIsDrawn) {
  MermaidBlockLook look;
  look.availableWidth = 640;
  int drawn = 0;
  for (const auto& c : test::parserCorpusSources()) {
    const auto parsed = parseMermaid(c.source);
    if (!parsed.diagram || !kDrawnKinds.count(parsed.diagram->kind())) continue;
    const auto view = mermaidDiagramViewFor(parsed, look, test::fixedText());
    ASSERT_TRUE(view.scene || view.tooLarge) << c.name.toStdString();
    if (!view.scene) continue;
    RecordingDiagramCanvas canvas;
    view.scene->paint(canvas);
    EXPECT_GE(view.scene->viewHeight(), 1) << c.name.toStdString();
    ++drawn;
  }
  EXPECT_GT(drawn, 20);
}

// What a model says of its size before any layout is never more than the
// drawing then takes, so what it refuses the layout would have refused; and
// the largest models the parser keeps of the kinds that grow with their rows
// are refused without being laid out.
TEST(DiagramKinds, ModelsPastTheCanvasCapAreRefusedBeforeTheirLayout) {
  MermaidBlockLook look;
  look.availableWidth = 640;
  for (const auto& c : test::parserCorpusSources()) {
    const auto parsed = parseMermaid(c.source);
    if (!parsed.diagram) continue;
    const auto view = mermaidDiagramViewFor(parsed, look, test::fixedText());
    if (!view.scene) continue;
    const QSizeF atLeast = mermaidDiagramSizeAtLeast(*parsed.diagram, look);
    if (atLeast.width() <= 0 && atLeast.height() <= 0) continue;  // the kinds it says nothing of
    const QSizeF drawn = view.scene->contentSize();
    if (!atLeast.isEmpty()) {
      EXPECT_LE(atLeast.width() * atLeast.height(), drawn.width() * drawn.height() + 0.5) << c.name.toStdString();
    }
    const auto kind = parsed.diagram->kind();
    if (kind != ChatMermaidDiagramKind::flowchart && kind != ChatMermaidDiagramKind::state) {
      EXPECT_LE(atLeast.width(), std::max<qreal>(drawn.width(), 0) + 0.5) << c.name.toStdString();
      EXPECT_LE(atLeast.height(), std::max<qreal>(drawn.height(), 0) + 0.5) << c.name.toStdString();
    }
  }
  const auto repeated = [](const char* head, const char* line, int times) {
    QString s = QString::fromUtf8(head);
    for (int i = 0; i < times; ++i) s += QString::fromUtf8(line).arg(i);
    return s;
  };
  for (const QString& source :
       {repeated("gitGraph\n", "commit id: \"c%1\"\n", kMaxMermaidGitCommits),
        repeated("sequenceDiagram\n", "A->>B: m%1\n", 400), repeated("erDiagram\n", "E%1 ||--|| F%1 : r\n", 400),
        repeated("classDiagram\n", "class C%1\n", 900)}) {
    SCOPED_TRACE(source.left(20).toStdString());
    const auto parsed = parseMermaid(source);
    ASSERT_TRUE(parsed.diagram);
    EXPECT_TRUE(mermaidDiagramRefusedUnlaidOut(parsed, look));
    EXPECT_TRUE(mermaidDiagramViewFor(parsed, look, test::fixedText()).tooLarge);
  }
}

// The share of pixels that differ from the surface.
double inkShare(const QImage& image, QRgb surface) {
  qint64 ink = 0;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) ink += line[x] != surface;
  }
  return double(ink) / double(std::max<qint64>(1, qint64(image.width()) * image.height()));
}

TEST(DiagramKinds, EachFixtureDrawsOnItsCardInBothThemes) {
  const QString out = qEnvironmentVariable("NOLU_DIAGRAM_PNG_DIR");
  const auto fixtures = test::diagramFixtures();
  ASSERT_EQ(fixtures.size(), std::size_t(kChatMermaidDiagramKindCount));
  for (const auto& f : fixtures) {
    const auto parsed = parseMermaid(f.source);
    ASSERT_TRUE(parsed.diagram) << f.name.toStdString() << ": " << parsed.error.value_or(QString()).toStdString();
    for (const auto& [theme, surface, text] :
         {std::tuple{"light", QColor(0xFF, 0xFC, 0xF5), QColor(0x2A, 0x22, 0x14)},
          std::tuple{"dark", QColor(0x1E, 0x1E, 0x1E), QColor(0xE6, 0xE6, 0xE6)}}) {
      MermaidBlockLook look;
      look.surfaceColor = surface;
      look.baseColor = text;
      look.availableWidth = 640;
      const auto view = mermaidDiagramViewFor(parsed, look);
      ASSERT_TRUE(view.scene) << f.name.toStdString();
      const QSize size = view.scene->contentSize().toSize().expandedTo(QSize(1, 1));
      QImage image(size, QImage::Format_ARGB32_Premultiplied);
      image.fill(surface);
      {
        QPainter painter(&image);
        PainterDiagramCanvas canvas(painter);
        view.scene->paint(canvas);
      }
      EXPECT_GT(inkShare(image, surface.rgba()), 0.05) << f.name.toStdString() << " " << theme;
      if (!out.isEmpty()) image.save(QDir(out).filePath(f.name + QLatin1Char('-') + theme + ".png"));
    }
  }
}

}  // namespace
}  // namespace nolu
