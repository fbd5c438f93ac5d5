/*
 * Turns message text into a render result by trying the richest reading first and simpler ones
 * after it. A light segmentation of the text is the baseline: it feeds the normaliser, is what the
 * normalised text is validated against, and is what the fallbacks parse. The features found in the
 * parsed tree decide whether the result is shown as Markdown. Parse exceptions are caught here,
 * and the whole-text parse gives way to a parse section by section, then to plain text. Long texts
 * can take the same path on a worker, with the result posted back to the application's thread.
 */
#include "ChatMarkdownPipeline.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QRunnable>
#include <QThreadPool>

#include "core/memory/RenderWorkers.h"
#include "markdown/syntax/ChatMarkdownSyntaxes.h"
#include "markdown/text/ChatMarkdownNormalizer.h"
#include "markdown/tree/ChatMarkdownTreeBuilder.h"

namespace nolu {
namespace {

markdown::MarkdownParserOptions chatParserOptions() {
  markdown::MarkdownParserOptions o;
  o.gfm = true;
  o.extensions = chatMarkdownExtensionSet();
  return o;
}

// Sets just the two texts; document, semantics and the Markdown flag keep their defaults, and
// callers fill in what they have.
ChatMarkdownRenderResult plain(const QString& original, const QString& normalized) {
  ChatMarkdownRenderResult r;
  r.originalText = original;
  r.normalizedText = normalized;
  return r;
}

// True when an HTML-like segment is something other than a video, audio or source tag. The word
// boundary matters: "<video>" is passed over, while "<videos>" counts.
bool hasHtmlSegment(const ChatMarkdownSegmentation& segmentation) {
  static const QRegularExpression media(QStringLiteral("^</?(?:video|audio|source)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
  for (const auto& s : segmentation.segments) {
    if (s.type != ChatMarkdownSegmentType::htmlLike) continue;
    const QStringView text = s.textIn(segmentation.normalizedText);
    // The pattern is anchored at the start, so leading blanks are skipped first.
    qsizetype k = 0;
    while (k < text.size() && text[k].isSpace()) ++k;
    if (!media.match(text.mid(k)).hasMatch()) return true;
  }
  return false;
}

}  // namespace

// The length is in UTF-16 units, so a character outside the BMP counts twice.
bool isWithinMarkdownLengthLimit(const QString& text) { return text.size() <= kMarkdownMaxLength; }

ChatMarkdownPipeline::ChatMarkdownPipeline() : parser_(chatParserOptions()) {}

const ChatMarkdownPipeline& ChatMarkdownPipeline::shared() {
  // Built on first use; C++ makes that initialisation happen once even when threads race for it.
  static const ChatMarkdownPipeline instance;
  return instance;
}

ChatMarkdownDocument ChatMarkdownPipeline::parse(const QString& text) const {
  return makeDocument(buildMarkdownTree(parser_, text));
}

ChatMarkdownRenderResult ChatMarkdownPipeline::render(const QString& text, bool light) const {
  const ChatMarkdownSegmentation lightSeg = ChatMarkdownSegmentation::light(text);
  const QString lightText = lightSeg.normalizedText;
  // Checked before the normaliser runs, so an overlong text does not pay for it.
  if (lightText.size() > kMarkdownMaxLength) return plain(text, lightText);
  const ChatMarkdownSegmentation seg = light ? lightSeg : ChatMarkdownNormalizer::shared().normalize(lightSeg);
  const QString normalized = seg.normalizedText;
  // Normalising may lengthen the text, so the limit is applied again to what will be parsed.
  if (normalized.size() > kMarkdownMaxLength) return plain(text, normalized);
  try {
    ChatMarkdownDocument doc = pruneEmptyCodeBlocks(parse(normalized));
    ChatMarkdownValidationReport report = validateNormalization(seg, lightSeg);
    // Malformed fences in the baseline text give a plain result even though the parse succeeded;
    // the report is still handed on.
    if (hasMalformedFences(lightText)) {
      ChatMarkdownRenderResult r = plain(text, lightText);
      r.validation = report;
      return r;
    }
    // Errors count against the normalised text in full mode alone. When the fallback finds no
    // feature either, the document already parsed is used after all.
    if (!light && report.hasErrors()) {
      if (auto fb = renderFallback(lightText)) return *fb;
    }
    ChatMarkdownSemantics semantics = ChatMarkdownSemantics::fromDocument(doc);
    // HTML-like segments come from the segmentation and not from the tree; adding the feature
    // makes such a message count as Markdown.
    if (!light && hasHtmlSegment(seg)) semantics.add(ChatMarkdownFeature::html);
    ChatMarkdownRenderResult r;
    r.originalText = text;
    r.normalizedText = normalized;
    // A text without features keeps its parsed document but is marked as not needing Markdown.
    r.shouldUseMarkdown = !semantics.empty();
    r.document = std::move(doc);
    r.semantics = std::move(semantics);
    r.validation = std::move(report);
    return r;
  } catch (const std::exception&) {
    if (auto fb = renderFallback(lightText)) return *fb;
    return plain(text, lightText);
  }
}

// Tries the whole text, then its sections. A parse that throws and one that finds no feature both
// lead to the second try; none is returned when that finds nothing either.
std::optional<ChatMarkdownRenderResult> ChatMarkdownPipeline::renderFallback(const QString& text) const {
  try {
    ChatMarkdownDocument doc = pruneEmptyCodeBlocks(parse(text));
    ChatMarkdownSemantics semantics = ChatMarkdownSemantics::fromDocument(doc);
    if (!semantics.empty()) {
      ChatMarkdownRenderResult r = plain(text, text);
      r.shouldUseMarkdown = true;
      r.document = std::move(doc);
      r.semantics = std::move(semantics);
      return r;
    }
  } catch (const std::exception&) {
  }
  if (auto doc = parseMarkdownSections(text)) {
    ChatMarkdownRenderResult r = plain(text, text);
    r.shouldUseMarkdown = true;
    r.semantics = ChatMarkdownSemantics::fromDocument(*doc);
    r.document = std::move(*doc);
    return r;
  }
  return std::nullopt;
}

// Splits at blank lines outside fenced code and drops sections that are empty after trimming.
QStringList splitMarkdownSections(const QString& text) {
  QStringList sections;
  if (text.isEmpty()) return sections;
  const auto segments = ChatMarkdownSegmenter::shared().segment(text);
  std::vector<qsizetype> breaks;
  // `f` moves forward along with `j`, so each fence is passed once; this relies on the segments
  // being in text order.
  size_t f = 0;
  std::vector<std::pair<qsizetype, qsizetype>> fences;
  for (const auto& s : segments)
    if (s.type == ChatMarkdownSegmentType::fencedCode) fences.emplace_back(s.start, s.end);
  for (qsizetype j = 0; j + 1 < text.size(); ++j) {
    if (text[j] != u'\n' || text[j + 1] != u'\n') continue;
    while (f < fences.size() && fences[f].second <= j) ++f;
    // A blank line inside a fence belongs to the code and must not cut it in two.
    if (f < fences.size() && fences[f].first <= j && j < fences[f].second) continue;
    breaks.push_back(j);
  }
  // With no break the text comes back whole and untrimmed.
  if (breaks.empty()) return {text};
  qsizetype start = 0;
  for (qsizetype b : breaks) {
    // Three newlines in a row give overlapping breaks: "a\n\n\nb" has them at 1 and 2. The first
    // yields "a" and sets `start` to 3, so the second adds nothing and moves `start` to 4, where
    // "b" begins.
    if (start < b) {
      const QString s = text.mid(start, b - start).trimmed();
      if (!s.isEmpty()) sections << s;
    }
    start = b + 2;
  }
  const QString rest = text.mid(start).trimmed();
  if (!rest.isEmpty()) sections << rest;
  return sections;
}

// Parses each section by itself, so one that throws costs just its own formatting. The nodes are
// joined in text order into one document.
std::optional<ChatMarkdownDocument> ChatMarkdownPipeline::parseMarkdownSections(const QString& text) const {
  const QStringList sections = splitMarkdownSections(text);
  if (sections.isEmpty()) return std::nullopt;
  std::vector<ChatMarkdownNode> all;
  bool feature = false;
  for (const QString& section : sections) {
    try {
      ChatMarkdownDocument doc = parse(section);
      if (!ChatMarkdownSemantics::fromDocument(doc).empty()) feature = true;
      for (auto& n : doc.children) all.push_back(std::move(n));
    } catch (const std::exception&) {
      // Stands in for the failed section: a paragraph holding its source text, with the reason
      // noted.
      ChatMarkdownNode p;
      p.type = ChatMarkdownNodeType::paragraph;
      ChatMarkdownNode t;
      t.type = ChatMarkdownNodeType::text;
      t.attrs.set("text", section.toStdString());
      p.children.push_back(std::move(t));
      p.fallbackReason = QStringLiteral("Section parse failed");
      all.push_back(std::move(p));
    }
  }
  // Without a feature in some parsed section the joined tree has no gain over plain text.
  if (!feature) return std::nullopt;
  return makeDocument(std::move(all));
}

// Does not parse: it closes an open fence, then balances the markers in the result.
ChatMarkdownRenderResult lightMarkdownResult(const QString& text) {
  const QString light = ChatMarkdownSegmentation::light(text).normalizedText;
  return plain(text, balanceMarkers(closeUnclosedFence(light)));
}

void ChatMarkdownPipeline::renderInBackground(const QString& text, bool light, QObject* context,
                                              std::function<void(ChatMarkdownRenderResultPtr)> done) const {
  // Here `done` runs before this call returns, and `context` is not looked at. A text of 4000
  // units takes this road, one of 4001 the worker.
  if (text.size() <= kMarkdownBackgroundThreshold) {
    done(std::make_shared<const ChatMarkdownRenderResult>(render(text, light)));
    return;
  }
  // The guard is only read on the application's thread (where `context`
  // lives), never on the worker.
  QPointer<QObject> guard(context);
  // The task holds `this` as a bare pointer, so the pipeline must outlive it; the text is captured
  // by value.
  renderWorkers().start([this, text, light, guard, done = std::move(done)]() {
    auto result = std::make_shared<const ChatMarkdownRenderResult>(render(text, light));
    // Posted to the application object because `context` may be gone by now; the guard is tested
    // once the call arrives there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, result, done]() {
          if (guard) done(result);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace nolu
