#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include "markdown/parser/MarkdownElement.h"
#include "markdown/parser/MarkdownSyntax.h"

namespace nolu {

// The 22 TeX environments shown as display math (compared case-sensitively).
const QStringList& mathEnvironmentNames();

// The parser configuration with the client's syntaxes in front of the
// GitHub-flavoured set: TeX math, HTML-like audio and video tags, pipe tables
// indented by four or more spaces and bold quoted phrases.
const markdown::MarkdownExtensions& chatMarkdownExtensionSet();

// Quoted attributes of a tag (names lower-cased; later duplicates win).
QHash<QString, QString> parseTagAttributes(QStringView attributeText);
markdown::MdNode buildChatAudioElement(QStringView body, QStringView attributeText);
markdown::MdNode buildChatVideoElement(QStringView body, QStringView attributeText);
std::optional<QString> firstSourceSrc(QStringView body);
markdown::MdNode buildLatexBlockElement(const QString& tex);

// An HTML-like media tag ("audio" or "video") at `pos`: the length it covers,
// its attribute text and its body (absent without a closing tag).
struct MediaTagMatch {
  qsizetype length = 0;
  QString attributes;
  std::optional<QString> body;
};
std::optional<MediaTagMatch> matchMediaTag(QStringView text, qsizetype pos, QStringView tag);

}  // namespace nolu
