#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>

namespace nolu {

// The hash for containers keyed by whole texts (message bodies, code):
// std::hash<QString> hashes with seed 0, which takes Qt's slow path over
// every character of a long text; the global seed takes the fast one.
struct TextHash {
  std::size_t operator()(const QString& text) const noexcept { return qHash(text, QHashSeed::globalSeed()); }
};

}  // namespace nolu
