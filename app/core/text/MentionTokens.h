#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace nolu {

// Writes the "@" + member id tokens of a shown text out as "@" + name. A
// token counts only with no ASCII letter, digit or "_" on either side, so
// "abc@1024" and "@1024x" stay; an id without a name other than itself
// stays too. A name of the id already written right after the token (after
// spaces, tabs or U+3000, up to the end or a name-end character) is taken
// into the token rather than shown twice: "@1024 Alice!" gives "@Alice!".
QString expandMentionTokens(const QString& text, const std::function<std::optional<QString>(const QString& id)>& nameOf,
                            const std::function<QStringList(const QString& id)>& aliasesOf);

}  // namespace nolu
