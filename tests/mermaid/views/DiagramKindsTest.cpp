// Every diagram kind with a view, over real sources: each parsed source of
// the parser corpus gets a drawing (or is refused as too large), never its
// source, and the fixture of each kind paints ink on its card in the light
// and the dark theme. With NOLU_DIAGRAM_PNG_DIR set, the fixtures are also
// written there as PNG files to look at.
#include "DiagramTestKit.h"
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
