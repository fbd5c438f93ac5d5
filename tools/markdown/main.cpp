#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTextStream>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core/i18n/Translations.h"
#include "markdown/parser/HtmlWriter.h"
#include "markdown/parser/MarkdownParser.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/preview/MarkdownPlainPreview.h"
#include "markdown/syntax/ChatMarkdownSyntaxes.h"
#include "mermaid/parser/MermaidParser.h"
#include "mermaid/parser/json/MermaidModelJson.h"

namespace {

int usage() {
  std::fputs(
      "usage: nolu-markdown --html | --commonmark | --json | --preview | --diagram < message.txt\n"
      "  --html        the parser's HTML with the client's syntaxes (no normalisation)\n"
      "  --commonmark  the parser's HTML of plain CommonMark (no extensions)\n"
      "  --json        the render result as the chat stores it\n"
      "  --preview     the one-line plain preview of conversation lists\n"
      "  --diagram     one diagram source: its model as JSON, or its error on stderr (exit 1)\n",
      stderr);
  return 64;
}

// A large message's render touches some tens of megabytes of heap for the
// first time, and with small pages each first touch is a page fault: they
// were most of such a run. The heap is grown once, up front, kept (no trim,
// no separate mappings for large blocks) and marked for huge pages, so it
// faults a few dozen times instead of thousands. Only address space is
// reserved; pages are still taken when touched.
void prepareHeap() {
#if defined(__linux__) && defined(__GLIBC__)
  constexpr std::size_t kPad = std::size_t(96) << 20;
  constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, int(kPad * 2));
  mallopt(M_TOP_PAD, int(kPad));
  const auto from = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // Larger than what the heap holds free yet: it grows by this and the pad.
  // Volatile: a block freed unused may otherwise never be asked for.
  void* volatile grow = std::malloc(std::size_t(4) << 20);
  std::free(grow);
  const auto to = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::uintptr_t first = (from + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = to & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  prepareHeap();
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() != 1) return usage();
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) return 66;
  const QString text = QString::fromUtf8(in.readAll());
  QString out;
  const QString mode = args.front();
  if (mode == u"--json") {
    // Written as the UTF-8 it is made in. The result is left to the end of
    // the process: taking a large tree apart node by node only costs time.
    const auto* result = new nolu::ChatMarkdownRenderResult(nolu::ChatMarkdownPipeline::shared().render(text));
    std::string json = result->toJsonUtf8();
    json += '\n';
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
  }
  if (mode == u"--diagram") {
    // Standard error carries the error text alone.
    QLoggingCategory::setFilterRules(QStringLiteral("nolu.mermaid.parser.debug=false"));
    const nolu::ChatMermaidParseResult result = nolu::parseMermaid(text);
    if (!result.diagram) {
      const QByteArray error = result.error.value_or(QString()).toUtf8() + '\n';
      std::fwrite(error.constData(), 1, size_t(error.size()), stderr);
      return 1;
    }
    std::string json = nolu::mermaidModelJson(*result.diagram);
    json += '\n';
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
  }
  if (mode == u"--html" || mode == u"--commonmark") {
    nolu::markdown::MarkdownParserOptions options;
    options.gfm = mode == u"--html";
    if (mode == u"--html") options.extensions = nolu::chatMarkdownExtensionSet();
    out = nolu::markdown::renderHtml(nolu::markdown::MarkdownParser(options).parse(text));
  } else if (mode == u"--preview") {
    out = nolu::markdownPlainPreviewText(nolu::Translations::app(), text) + u'\n';
  } else {
    return usage();
  }
  const QByteArray bytes = out.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  return 0;
}
