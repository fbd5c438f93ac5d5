/*
 * Finds the readable text inside message bodies that are JSON, and gives the body back as written
 * when there is none. unwrapMessageText decides by sender: an agent's body goes straight to
 * unwrapJsonMessageText, a person's only once isKnownJsonEnvelope accepts it. The unwrapping
 * parses the trimmed body and lets extract walk the value; the pieces of an array are put together
 * by joinJsonTextParts, which asks the shared markdown segmenter about open code fences.
 */
#include "JsonMessageText.h"

#include <QRegularExpression>

#include "core/json/JsonText.h"
#include "markdown/text/ChatMarkdownSegmenter.h"

namespace nolu {
namespace {

// Order matters: extract returns the first of these that has text, so {"text":"a","answer":"b"}
// gives "a". isKnownJsonEnvelope repeats the names in its own list, so change both together.
const char* const kDisplayKeys[] = {"text",   "content",  "message",       "answer",       "response",
                                    "output", "markdown", "final_content", "delta_content"};

bool blank(const QString& s) { return s.trimmed().isEmpty(); }

bool startsLikeJson(const QString& trimmed) {
  return !trimmed.isEmpty() && (trimmed.front() == u'[' || trimmed.front() == u'{');
}

QString extract(const Json& v, int depth) {
  // Numbers, booleans and null end as an empty string, and so does nesting deeper than 64, which
  // bounds the recursion.
  if (depth > 64) return {};
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_array()) {
    QStringList parts;
    for (const auto& e : v) {
      QString p = extract(e, depth + 1);
      if (!blank(p)) parts << p;
    }
    return joinJsonTextParts(parts);
  }
  if (v.is_object()) {
    for (const char* key : kDisplayKeys) {
      auto it = v.find(key);
      if (it == v.end()) continue;
      QString p = extract(*it, depth + 1);
      if (!blank(p)) return p;
    }
    // No display key gave text, so the first member that holds some is taken:
    // {"data":{"content":"hi"}} gives "hi".
    for (auto it = v.begin(); it != v.end(); ++it) {
      QString p = extract(it.value(), depth + 1);
      if (!blank(p)) return p;
    }
  }
  return {};
}

}  // namespace

QString joinJsonTextParts(const QStringList& parts) {
  static const QRegularExpression fenceRun(QStringLiteral("^[ \\t]{0,3}([`~]{3,})"));
  QString out;
  for (const QString& part : parts) {
    if (!out.isEmpty() && !out.endsWith(u'\n') && !out.endsWith(u'\r')) {
      const auto segments = ChatMarkdownSegmenter::shared().segment(out);
      const ChatMarkdownSegment* lastFence = nullptr;
      for (const auto& s : segments)
        if (s.type == ChatMarkdownSegmentType::fencedCode) lastFence = &s;
      if (lastFence && !lastFence->closed) {
        // Glued to the last code line, a closing run would not close the fence. It must repeat the
        // opener's character at least as many times.
        const auto m = fenceRun.match(part);
        if (m.hasMatch()) {
          const QString run = m.captured(1);
          bool same = true;
          for (QChar c : run) same = same && c == run.front();
          const QStringView fence = lastFence->fenceIn(out);
          if (same && run.front() == fence.front() && run.size() >= fence.size()) out += u'\n';
        }
      }
    }
    out += part;
  }
  return out;
}

QString unwrapJsonMessageText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (!startsLikeJson(trimmed)) return text;
  const std::string utf8 = trimmed.toStdString();
  auto parsed = tryParseJson(utf8);
  if (!parsed) return text;
  const QString extracted = extract(*parsed, 0);
  return blank(extracted) ? text : extracted;
}

bool isKnownJsonEnvelope(const QString& text) {
  const QString trimmed = text.trimmed();
  if (!trimmed.startsWith(u'{')) return false;
  auto parsed = tryParseJson(trimmed.toStdString());
  if (!parsed || !parsed->is_object() || parsed->empty()) return false;
  static const QStringList allowed = {
      QStringLiteral("text"),     QStringLiteral("content"),       QStringLiteral("message"),
      QStringLiteral("answer"),   QStringLiteral("response"),      QStringLiteral("output"),
      QStringLiteral("markdown"), QStringLiteral("final_content"), QStringLiteral("delta_content"),
      QStringLiteral("type"),     QStringLiteral("role"),          QStringLiteral("format")};
  bool hasText = false;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    const QString key = QString::fromStdString(it.key());
    if (!allowed.contains(key)) return false;
    // These three keys are allowed but hold no text: {"role":"user"} is refused, and so is
    // {"message":{"text":"a"}}, whose value is no string.
    if (key != u"type" && key != u"role" && key != u"format" && it.value().is_string()) hasText = true;
  }
  return hasText;
}

QString unwrapMessageText(const QString& text, MessageTextSender sender) {
  if (sender == MessageTextSender::agent || isKnownJsonEnvelope(text)) return unwrapJsonMessageText(text);
  return text;
}

}  // namespace nolu
