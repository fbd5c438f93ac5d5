// Message texts through the whole pipeline and the plain preview: no crash,
// no hang, and nothing but well-formed UTF-16 (so valid UTF-8) out.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/i18n/Translations.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/preview/MarkdownPlainPreview.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 120000) return 0;
  // The first byte picks the road: full render, light render or preview.
  const uint8_t road = size ? data[0] % 3 : 0;
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data) + (size ? 1 : 0), qsizetype(size ? size - 1 : 0));
  if (road == 2) {
    requireWellFormed(nolu::buildMarkdownPlainPreview(nolu::Translations::app(), text, size % 2 == 0));
  } else {
    const auto result = nolu::ChatMarkdownPipeline::shared().render(text, road == 1);
    requireWellFormed(result.toJson());
    requireWellFormed(result.normalizedText);
  }
  return 0;
}
