/*
 * Reduces a chat message's Markdown to one line of plain text by running it through a fixed chain
 * of regular expression passes, from code fences down to a white space collapse. buildPreview
 * holds that chain and serves both list previews and notification text; links that bind a
 * directory or point to a card leave it early. cachedMarkdownPlainPreview puts a process-wide,
 * mutex-guarded memo in front, so the same text in the same locale and mode is not parsed again
 * while its entry lasts.
 */
#include "MarkdownPlainPreview.h"

#include <QMutex>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <list>
#include <unordered_map>

#include "core/i18n/Translations.h"
#include "core/text/CodePoints.h"
#include "core/text/PercentCodec.h"
#include "core/text/TextHash.h"
#include "markdown/text/ChatMarkdownNormalizer.h"
#include "markdown/text/CodeLanguage.h"
#include "markdown/text/JsonMessageText.h"

namespace nolu {
namespace {

QString label(const Translations& texts, const char* key, const char* fallback) {
  const QString k = QString::fromLatin1(key);
  const QString t = texts.text(k);
  return t.isEmpty() || t == k ? QString::fromUtf8(fallback) : t;
}

QString imageLabel(const Translations& texts) { return label(texts, "chat_preview_image", "[image]"); }
QString codeLabel(const Translations& texts) { return label(texts, "chat_preview_code", "[code]"); }
QString diagramLabel(const Translations& texts) { return label(texts, "chat_preview_diagram", "[diagram]"); }

QString collapseWhitespace(const QString& text) { return text.simplified(); }

// Callers pick a pattern by its position in this table, counted from 0, so a new one goes at the
// end, or the numbers in buildPreview, isPreviewTableRow and fallbackLabel must move with it. The
// table is compiled once, on first use.
const QRegularExpression& rx(int i) {
  using O = QRegularExpression;
  static const QRegularExpression patterns[] = {
      O(QStringLiteral("```([^\\n`]*)\\n?([\\s\\S]*?)```"), O::MultilineOption),
      O(QStringLiteral("<img\\b[^>]*?(?:alt\\s*=\\s*[\"']?([^\"'>]*)[\"']?)?[^>]*>"), O::CaseInsensitiveOption),
      O(QStringLiteral("!\\[([^\\]]*)\\]\\([^)]+\\)")),
      O(QStringLiteral("\\[([^\\]]+)\\]\\([^)]+\\)")),
      O(QStringLiteral("<((?:https?|mailto):[^>\\s]+)>"), O::CaseInsensitiveOption),
      O(QStringLiteral("^\\s*\\|?(?:\\s*:?-{3,}:?\\s*\\|)+\\s*:?-{3,}:?\\s*\\|?\\s*$"), O::MultilineOption),
      O(QStringLiteral("^\\s{0,3}#{1,6}\\s+"), O::MultilineOption),
      O(QStringLiteral("^\\s*>\\s?"), O::MultilineOption),
      O(QStringLiteral("^\\s*[-+*]\\s+\\[[ xX]\\]\\s+"), O::MultilineOption),
      O(QStringLiteral("^\\s*(?:[-+*]|\\d+\\.)\\s+"), O::MultilineOption),
      O(QStringLiteral("`([^`]+)`")),
      O(QStringLiteral("(\\*\\*|~~|\\*)")),
      O(QStringLiteral("(\\*\\*|~~)")),
      O(QStringLiteral("<[^>]+>")),
      O(QStringLiteral("^\\s*\\[.*\\]\\(nolu://card/[^)\\s]+\\)\\s*$"), O::DotMatchesEverythingOption),
  };
  return patterns[i];
}

QString imageAlt(const Translations& texts, const QString& alt) {
  const QString t = alt.trimmed();
  const QString lower = t.toLower();
  if (!t.isEmpty() && lower != u"image" && lower != u"img" && lower != u"photo") return t;
  return imageLabel(texts);
}

// Copies the gaps between matches and puts f's result in place of each match, in a single pass, so
// inserted text is not searched again. The result goes in literally, whereas QString::replace
// would read a "\1" in it as a back reference.
template <typename F>
QString replaceAll(const QString& text, const QRegularExpression& re, F f) {
  QString out;
  qsizetype last = 0;
  auto it = re.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    out += QStringView(text).mid(last, m.capturedStart() - last);
    out += f(m);
    last = m.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

QString codeFence(const Translations& texts, const QRegularExpressionMatch& m) {
  const QString language = fenceLanguage(m.captured(1));
  const QString body = collapseWhitespace(m.captured(2));
  // Mermaid is tested before the empty body, so an empty diagram fence still gets its label while
  // other empty fences vanish. The added blanks keep the result apart from the words next to the
  // fence.
  if (language == u"mermaid") return u' ' + diagramLabel(texts) + u' ';
  if (body.isEmpty()) return {};
  if (body.trimmed().startsWith(u'{') || body.trimmed().startsWith(u'[')) {
    const QString un = unwrapJsonMessageText(body);
    if (un != body) return u' ' + un + u' ';
  }
  static const QStringList plain = {QString(),
                                    QStringLiteral("markdown"),
                                    QStringLiteral("md"),
                                    QStringLiteral("text"),
                                    QStringLiteral("plain"),
                                    QStringLiteral("plaintext")};
  // Code in another language is shown when it is short: 48 code points pass, 49 become the label.
  if (plain.contains(language) || codePointCount(body) <= 48) return u' ' + body + u' ';
  return u' ' + codeLabel(texts) + u' ';
}

bool isPreviewTableRow(const QString& line) {
  const QString t = line.trimmed();
  if (t.isEmpty() || !t.contains(u'|')) return false;
  return rx(5).match(line).hasMatch() || t.startsWith(u'|') || t.endsWith(u'|') || t.count(u'|') >= 2;
}

QString fallbackLabel(const Translations& texts, const QString& s) {
  if (rx(2).match(s).hasMatch() || rx(1).match(s).hasMatch()) return imageLabel(texts);
  if (s.toLower().contains(QStringLiteral("```mermaid"))) return diagramLabel(texts);
  if (s.contains(QStringLiteral("```"))) return codeLabel(texts);
  return collapseWhitespace(s);
}

// Underscores are markers only at a word's edge: "my_file_name", "a_b" and
// "\int_0^1" keep theirs, as a markdown render does.
QString removeUnderscoreMarkers(const QString& text) {
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    if (text[i] != u'_') {
      out += text[i++];
      continue;
    }
    qsizetype end = i;
    while (end < n && text[end] == u'_') ++end;
    // A run of underscores is judged as a whole: "__init__" becomes "init", while "a__b" keeps
    // both. A run at the start or end of the text is dropped.
    const bool intraword = i > 0 && end < n && text[i - 1].isLetterOrNumber() && text[end].isLetterOrNumber();
    if (intraword) out += QStringView(text).mid(i, end - i);
    i = end;
  }
  return out;
}

QString lastPathSegment(const QString& path) {
  QString p = path;
  p.replace(u'\\', u'/');
  QStringList pieces;
  for (const QString& piece : p.split(u'/'))
    if (!piece.trimmed().isEmpty()) pieces << piece;
  return pieces.isEmpty() ? path : pieces.back();
}

}  // namespace

QString bindDirectoryPathFromLink(const QString& text) {
  const QString t = text.trimmed();
  if (!t.startsWith(QStringLiteral("nolu://"))) return {};
  const QUrl url(t);
  if (!url.isValid() || url.scheme().toLower() != u"nolu" || url.host().toLower() != u"open") return {};
  // Slashes are dropped before the comparison, so "/session/" passes like "/session". An empty
  // result tells buildPreview that the text is no such link.
  if (url.path().remove(u'/').trimmed() != u"session") return {};
  // Form-encoded: a "+" is a blank.
  const QString raw = QUrlQuery(url).queryItemValue(QStringLiteral("cwd"), QUrl::FullyEncoded);
  return decodeFormComponent(raw).value_or(decodePercentLenient(raw)).trimmed();
}

QString bindDirectoryMessageText(const Translations& texts, const QString& path) {
  const QString key = QStringLiteral("chat_bind_directory_message");
  QString t = texts.text(key);
  if (t.isEmpty() || t == key) return QStringLiteral("绑定目录 ") + path;
  return t.replace(QStringLiteral("@path"), path);
}

namespace {

QString buildPreview(const Translations& texts, const QString& text, bool strongMarkersOnly, bool keepHtmlTags) {
  QString s = text.trimmed();
  if (s.isEmpty()) return {};
  const QString bound = bindDirectoryPathFromLink(s);
  if (!bound.isEmpty()) return bindDirectoryMessageText(texts, lastPathSegment(bound));
  if (rx(14).match(s).hasMatch()) return {};
  // Cut at 4000 units, never between the halves of a surrogate pair.
  if (s.size() > 4000) s = s.left(s[3999].isHighSurrogate() ? 3999 : 4000);
  QString t = ChatMarkdownNormalizer::shared().normalize(unwrapJsonMessageText(s)).normalizedText;
  // Fences go first, while their backticks and line breaks are intact; the inline code pass would
  // otherwise eat into them. The text put in their place still runs through the later passes.
  t = replaceAll(t, rx(0), [&](const QRegularExpressionMatch& m) { return codeFence(texts, m); });
  t = replaceAll(t, rx(1), [&](const QRegularExpressionMatch& m) { return imageAlt(texts, m.captured(1)); });
  // Images must precede links: the link pattern would turn "![cat](u)" into "!cat".
  t = replaceAll(t, rx(2), [&](const QRegularExpressionMatch& m) { return imageAlt(texts, m.captured(1)); });
  t = replaceAll(t, rx(3), [](const QRegularExpressionMatch& m) { return m.captured(1).trimmed(); });
  t = replaceAll(t, rx(4), [](const QRegularExpressionMatch& m) { return m.captured(1).trimmed(); });
  // The delimiter row is recognised by its pipes, so it has to go before they are blanked below.
  t.remove(rx(5));
  QStringList lines = t.split(u'\n');
  for (QString& line : lines)
    if (isPreviewTableRow(line)) line.replace(u'|', u' ');
  t = lines.join(u'\n');
  // These patterns are anchored to line starts and need the line breaks that the final collapse
  // removes. Task items (8) come before plain list items (9), or "- [x] buy milk" would keep its
  // "[x]".
  for (int i : {6, 7, 8, 9}) t.remove(rx(i));
  t = replaceAll(t, rx(10), [](const QRegularExpressionMatch& m) { return m.captured(1).trimmed(); });
  if (!strongMarkersOnly) t = removeUnderscoreMarkers(t);
  t.remove(rx(strongMarkersOnly ? 12 : 11));
  // A blank replaces the tag so that "a<br>b" does not become "ab".
  if (!keepHtmlTags) t.replace(rx(13), QStringLiteral(" "));
  t = collapseWhitespace(t);
  // The fallback looks at the trimmed and cut source, not at t, since the fences and images that
  // decide the label are gone from t by now.
  return t.isEmpty() ? fallbackLabel(texts, s) : t;
}

}  // namespace

QString buildMarkdownPlainPreview(const Translations& texts, const QString& text, bool strongMarkersOnly) {
  return buildPreview(texts, text, strongMarkersOnly, false);
}

QString markdownNotificationText(const Translations& texts, const QString& text) {
  return buildPreview(texts, text, false, true);
}

namespace {

// order runs from least to most recently used, and index points into it by key. The stored
// iterators survive moves and removals of other nodes because std::list keeps its nodes in place.
// Both members must change together under mutex.
struct PreviewMemo {
  QMutex mutex;
  std::list<std::pair<QString, QString>> order;
  std::unordered_map<QString, std::list<std::pair<QString, QString>>::iterator, TextHash> index;
};

PreviewMemo& previewMemo() {
  static PreviewMemo memo;
  return memo;
}

}  // namespace

QString cachedMarkdownPlainPreview(const Translations& texts, const QString& text, bool strongMarkersOnly) {
  PreviewMemo& memo = previewMemo();
  const auto& locale = texts.locale();
  // The locale is part of the key because the labels are translated.
  const QString key =
      (locale ? locale->tag() : QString()) + QChar(0) + (strongMarkersOnly ? u'T' : u'S') + QChar(0) + text;
  {
    QMutexLocker lock(&memo.mutex);
    auto it = memo.index.find(key);
    if (it != memo.index.end()) {
      memo.order.splice(memo.order.end(), memo.order, it->second);
      return it->second->second;
    }
  }
  const QString preview = buildMarkdownPlainPreview(texts, text, strongMarkersOnly);
  QMutexLocker lock(&memo.mutex);
  // Another thread may have stored the same key while the lock was released for the build. A
  // second list node would have no index entry of its own, and evicting it would erase the first
  // one's.
  if (memo.index.count(key)) return preview;
  memo.order.emplace_back(key, preview);
  memo.index.emplace(key, std::prev(memo.order.end()));
  while (memo.order.size() > 512) {
    memo.index.erase(memo.order.front().first);
    memo.order.pop_front();
  }
  return preview;
}

void releaseMarkdownPlainPreviews() {
  PreviewMemo& memo = previewMemo();
  // The nodes are swapped into a local list so that their strings are freed after the unlock, not
  // while other threads wait. The index is cleared in the same locked section, as its iterators
  // would otherwise dangle.
  std::list<std::pair<QString, QString>> order;
  QMutexLocker lock(&memo.mutex);
  memo.index.clear();
  order.swap(memo.order);
  lock.unlock();
}

std::size_t markdownPlainPreviewEntries() {
  PreviewMemo& memo = previewMemo();
  QMutexLocker lock(&memo.mutex);
  return memo.order.size();
}

QString markdownPlainPreviewText(const Translations& texts, const QString& text) {
  return cachedMarkdownPlainPreview(texts, text, false);
}

}  // namespace nolu
