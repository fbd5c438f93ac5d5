#pragma once

#include <QString>

namespace nolu {

// Replaces a deprecated language subtag by its current one ("iw" → "he",
// "in" → "id", "ji" → "yi", "jw" → "jv", "mo" → "ro"); others unchanged.
QString canonicalLanguageSubtag(const QString& language);
// The same for region subtags ("BU" → "MM", "DD" → "DE", "FX" → "FR",
// "TP" → "TL", "YD" → "YE", "ZR" → "CD").
QString canonicalRegionSubtag(const QString& region);

}  // namespace nolu
