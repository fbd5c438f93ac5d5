// Message texts through the whole pipeline, the plain preview, the body
// layout and the diagram parser: no crash, no hang, nothing but well-formed
// UTF-16 (so valid UTF-8) out, and every layout within its bounds, its time
// and its memory. Each input is also read as a stored render, as the JSON
// document reads it.
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/i18n/Translations.h"
#include "markdown/cache/StoredRenderReader.h"
#include "markdown/parser/MarkdownParser.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/preview/MarkdownPlainPreview.h"
#include "markdown/syntax/ChatMarkdownSyntaxes.h"
#include "markdown/tree/ChatMarkdownTreeBuilder.h"
#include "markdown/views/MarkdownBodyLayout.h"
#include "mermaid/parser/MermaidParser.h"
#include "mermaid/parser/json/MermaidModelJson.h"

namespace {

// Per input, generous for a sanitizer build: a hang or a blow-up, not a
// slow path, is what these catch (bench/MarkdownHostileBench.cpp measures).
constexpr qint64 kLayoutBudgetMs = 5000;
constexpr qint64 kLayoutBudgetKb = 400 * 1024;

void requireWellFormed(const QString& s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    if (c.isSurrogate()) std::abort();
  }
}

qint64 residentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return 0;
}

// The render laid out as a chat body is, at a chat's width.
void layOut(const nolu::ChatMarkdownRenderResult& result) {
  static const auto sheet =
      nolu::ChatMarkdownStyleSheet::make(QColor(0x3A414B), QColor(0xE63946), QColor(0xF5F6F8), 1.0);
  nolu::MarkdownBodyLayout::Input input;
  input.document = result.document ? &*result.document : nullptr;
  input.text = result.normalizedText;
  input.mode = result.document && result.shouldUseMarkdown ? nolu::ChatMarkdownRenderMode::nativeAst
                                                           : nolu::ChatMarkdownRenderMode::fallbackPlainText;
  input.sheet = sheet;
  input.width = 560;
  input.useHighlighter = false;
  input.mathOffThread = false;
  const qint64 before = residentKb();
  QElapsedTimer timer;
  timer.start();
  nolu::MarkdownBodyLayout layout;
  layout.build(input);
  if (timer.elapsed() > kLayoutBudgetMs) std::abort();
  if (residentKb() - before > kLayoutBudgetKb) std::abort();
  if (layout.pieces().size() > nolu::kMarkdownMaxBodyTextLayouts + 200) std::abort();
  // No one text layout is longer than a piece, wherever it sits.
  for (const auto& p : layout.pieces())
    if (p.text.size() > nolu::kMarkdownMaxPieceChars) std::abort();
  requireWellFormed(layout.plainText());
}

// The tree made while the text is read equals the whole parse cut to the
// same budget; a small one puts the cut anywhere.
void compareTreeRoads(const QString& text, int budget) {
  static const nolu::markdown::MarkdownParser parser = [] {
    nolu::markdown::MarkdownParserOptions options;
    options.gfm = true;
    options.extensions = nolu::chatMarkdownExtensionSet();
    return nolu::markdown::MarkdownParser(options);
  }();
  const auto whole = nolu::makeDocument(nolu::convertMarkdownElements(parser.parse(text), budget)).toJson();
  const auto read = nolu::makeDocument(nolu::buildMarkdownTree(parser, text, budget)).toJson();
  if (whole != read) std::abort();
}

// The text read as a stored render: the same as through the JSON document,
// or none for both.
void readAsStoredRender(const QString& payload) {
  const auto read = nolu::readStoredRender(payload);
  const auto json = nolu::ChatMarkdownRenderResult::fromJson(payload);
  if (read.has_value() != json.has_value()) std::abort();
  if (read && read->toJsonUtf8() != json->toJsonUtf8()) std::abort();
}

// The text as a diagram block: exactly one of model and error, within its
// time, and a model that can be walked whole (its JSON dump).
void parseAsDiagram(const QString& text) {
  QElapsedTimer timer;
  timer.start();
  const nolu::ChatMermaidParseResult result = nolu::parseMermaid(text);
  if ((result.diagram == nullptr) == !result.error.has_value()) std::abort();
  if (result.diagram && nolu::mermaidModelJson(*result.diagram, -1).empty()) std::abort();
  if (timer.elapsed() > kLayoutBudgetMs) std::abort();
}

}  // namespace

// The application and the font system that the layout needs live until the
// process ends: what they hold then is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libfreetype\nleak:libharfbuzz\nleak:libQt6Gui\nleak:libQt6Core\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 120000) return 0;
  // The first byte picks the road: full render (and the tree's two roads
  // compared), light render, preview, or a full render laid out as a body.
  const uint8_t road = size ? data[0] % 4 : 0;
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data) + (size ? 1 : 0), qsizetype(size ? size - 1 : 0));
  if (road == 2) {
    requireWellFormed(nolu::buildMarkdownPlainPreview(nolu::Translations::app(), text, size % 2 == 0));
  } else {
    const auto result = nolu::ChatMarkdownPipeline::shared().render(text, road == 1);
    const QString stored = result.toJson();
    requireWellFormed(stored);
    requireWellFormed(result.normalizedText);
    // A written render is read back in the fast form, whole.
    if (!result.normalizedText.isEmpty()) {
      const auto back = nolu::readStoredRenderFastForm(stored);
      if (!back || back->toJsonUtf8() != result.toJsonUtf8()) std::abort();
    }
    if (road == 3) layOut(result);
    if (road == 0) compareTreeRoads(text, 1 + int(size % 61));
  }
  parseAsDiagram(text);
  // Whole, so that a stored render of the corpus reads as one.
  readAsStoredRender(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
  return 0;
}
