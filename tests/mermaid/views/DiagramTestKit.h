#pragma once

// What the diagram view tests share: text of 5 px per character and 20 px per
// line (the sizes the rules are stated in, independent of installed fonts),
// the models of sources, the fixture sources of every kind and the sources of
// the parser corpus.
#include "core/paint/DiagramCanvas.h"
#include "mermaid/parser/MermaidParser.h"
#include "support/paths/BuildPaths.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <cmath>
#include <memory>

namespace nolu::test {

class FixedTextMeasurer final : public DiagramTextMeasurer {
 public:
  QSizeF measure(const QString& text, const QFont&, qreal wrapWidth) const override {
    qreal width = 0;
    int lines = 0;
    for (const auto& l : text.split(QLatin1Char('\n'))) {
      const qreal w = 5.0 * l.size();
      // Wrapped lines: as many as the width needs.
      const int n = wrapWidth > 0 ? std::max(1, int(std::ceil(w / wrapWidth))) : 1;
      lines += n;
      width = std::max(width, wrapWidth > 0 ? std::min(w, wrapWidth) : w);
    }
    return QSizeF(width, 20.0 * lines);
  }
};

inline const FixedTextMeasurer& fixedText() {
  static const FixedTextMeasurer m;
  return m;
}

inline bool near(QPointF a, QPointF b, qreal eps = 0.01) {
  return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

// The texts a canvas received, in order.
inline std::vector<QString> texts(const RecordingDiagramCanvas& c) {
  std::vector<QString> out;
  for (const auto& t : c.texts) out.push_back(t.text);
  return out;
}

inline bool hasText(const RecordingDiagramCanvas& c, const QString& text) {
  const auto all = texts(c);
  return std::find(all.begin(), all.end(), text) != all.end();
}

template <typename Model>
std::shared_ptr<const Model> parsedAs(const QString& source) {
  auto result = parseMermaid(source);
  EXPECT_TRUE(result.as<Model>()) << source.toStdString() << " " << result.error.value_or(QString()).toStdString();
  return std::static_pointer_cast<const Model>(result.diagram);
}

struct NamedSource {
  QString name;
  QString source;
};

// The .mmd files of a folder under tests/mermaid/views, by name.
inline std::vector<NamedSource> diagramSourcesIn(const QString& folder) {
  std::vector<NamedSource> out;
  const QDir dir(sourceDir() + QStringLiteral("/tests/mermaid/views/") + folder);
  for (const QString& name : dir.entryList({QStringLiteral("*.mmd")}, QDir::Files, QDir::Name)) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    out.push_back({name.chopped(4), QString::fromUtf8(f.readAll())});
  }
  return out;
}

// fixtures/<kind>.mmd: one full diagram of each kind.
inline std::vector<NamedSource> diagramFixtures() { return diagramSourcesIn(QStringLiteral("fixtures")); }

// layouts/*.mmd: diagrams whose layout is hard to get right (long and back
// edges, subgraphs, crowded grids, long names).
inline std::vector<NamedSource> hardLayouts() { return diagramSourcesIn(QStringLiteral("layouts")); }

// The sources of the parser corpus ("## name", the source, ">> outcome").
inline std::vector<NamedSource> parserCorpusSources() {
  std::vector<NamedSource> out;
  const QDir dir(sourceDir() + QStringLiteral("/tests/mermaid/parser/corpus"));
  for (const QString& file : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
    QFile f(dir.filePath(file));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    QStringList lines;
    QString name;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
      if (line.startsWith(QLatin1StringView("## "))) {
        name = line.mid(3);
        lines.clear();
      } else if (line.startsWith(QLatin1StringView(">> "))) {
        out.push_back({name, lines.join(u'\n')});
      } else {
        lines.push_back(line);
      }
    }
  }
  return out;
}

}  // namespace nolu::test
