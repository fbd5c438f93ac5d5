#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

#include "core/i18n/Translations.h"
#include "markdown/parser/HtmlWriter.h"
#include "markdown/parser/MarkdownParser.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/preview/MarkdownPlainPreview.h"
#include "markdown/syntax/ChatMarkdownSyntaxes.h"

namespace {

int usage() {
  std::fputs(
      "usage: nolu-markdown --html | --commonmark | --json | --preview < message.txt\n"
      "  --html        the parser's HTML with the client's syntaxes (no normalisation)\n"
      "  --commonmark  the parser's HTML of plain CommonMark (no extensions)\n"
      "  --json        the render result as the chat stores it\n"
      "  --preview     the one-line plain preview of conversation lists\n",
      stderr);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() != 1) return usage();
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) return 66;
  const QString text = QString::fromUtf8(in.readAll());
  QString out;
  const QString mode = args.front();
  if (mode == u"--json") {
    // Written as the UTF-8 it is made in.
    std::string json = nolu::ChatMarkdownPipeline::shared().render(text).toJsonUtf8();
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
