#include "math/MathFont.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cmath>

namespace nolu::math {

MathFont::~MathFont() {
  if (font_) hb_font_destroy(font_);
  if (face_) hb_face_destroy(face_);
  if (blob_) hb_blob_destroy(blob_);
}

QStringList MathFont::candidatePaths() {
  QStringList paths;
  if (const QByteArray env = qgetenv("NOLU_MATH_FONT"); !env.isEmpty()) paths << QString::fromLocal8Bit(env);
  const QStringList names = {"lm-math/latinmodern-math.otf", "tex-gyre-math/texgyretermes-math.otf",
                             "tex-gyre-math/texgyrepagella-math.otf"};
  // Debian installs the TeX fonts under texmf; fontconfig sees them there too.
  const QStringList roots = {"/usr/share/texmf/fonts/opentype/public/", "/usr/share/fonts/opentype/",
                             "/usr/local/share/fonts/"};
  for (const QString& name : names)
    for (const QString& root : roots) paths << root + name;
  return paths;
}

std::shared_ptr<const MathFont> MathFont::load(const QString& path) {
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::ReadOnly)) return nullptr;
  // Font files are a few hundred kilobytes; a huge file is not a font we want.
  if (file->size() > 32 * 1024 * 1024) return nullptr;
  std::shared_ptr<MathFont> font(new MathFont);
  font->path_ = path;
  // Mapped rather than read: only the pages that shaping and drawing touch
  // are resident, and they are the file's, not heap (read whole it was ~1 MB
  // of heap for the process's life).
  if (const uchar* mapped = file->size() > 0 ? file->map(0, file->size()) : nullptr) {
    font->data_ = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file->size());
    font->file_ = std::move(file);
  } else {
    font->data_ = file->readAll();
  }
  font->blob_ = hb_blob_create(font->data_.constData(), static_cast<unsigned>(font->data_.size()),
                               HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  font->face_ = hb_face_create(font->blob_, 0);
  if (!hb_ot_math_has_data(font->face_)) return nullptr;
  font->upem_ = hb_face_get_upem(font->face_);
  font->font_ = hb_font_create(font->face_);
  hb_font_set_scale(font->font_, static_cast<int>(font->upem_), static_cast<int>(font->upem_));
  hb_font_make_immutable(font->font_);
  return font;
}

std::shared_ptr<const MathFont> MathFont::system() {
  static const std::shared_ptr<const MathFont> font = [] {
    for (const QString& path : candidatePaths()) {
      if (!QFileInfo::exists(path)) continue;
      if (auto loaded = load(path)) return loaded;
    }
    return std::shared_ptr<const MathFont>();
  }();
  return font;
}

double MathFont::constant(hb_ot_math_constant_t which) const { return hb_ot_math_get_constant(font_, which); }

unsigned MathFont::glyphFor(char32_t codePoint) const {
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(font_, codePoint, &glyph)) return 0;
  return glyph;
}

GlyphExtents MathFont::extents(unsigned glyph) const {
  GlyphExtents out;
  out.advance = hb_font_get_glyph_h_advance(font_, glyph);
  hb_glyph_extents_t e{};
  if (hb_font_get_glyph_extents(font_, glyph, &e)) {
    out.height = e.y_bearing;
    out.depth = -(e.y_bearing + e.height);
    out.left = e.x_bearing;
    out.inkWidth = e.width;
  }
  return out;
}

double MathFont::italicCorrection(unsigned glyph) const {
  return hb_ot_math_get_glyph_italics_correction(font_, glyph);
}

double MathFont::topAccentAttachment(unsigned glyph) const {
  const hb_position_t pos = hb_ot_math_get_glyph_top_accent_attachment(font_, glyph);
  // HarfBuzz answers half the advance when the table has no entry; the ink
  // centre is the better guess for italic letters.
  const GlyphExtents e = extents(glyph);
  if (pos == static_cast<hb_position_t>(e.advance / 2) && e.inkWidth > 0) return e.left + e.inkWidth / 2;
  return pos;
}

double MathFont::kerning(unsigned glyph, hb_ot_math_kern_t corner, double height) const {
  return hb_ot_math_get_glyph_kerning(font_, glyph, corner, static_cast<hb_position_t>(std::lround(height)));
}

std::vector<GlyphVariant> MathFont::variants(unsigned glyph, bool vertical) const {
  const hb_direction_t dir = vertical ? HB_DIRECTION_TTB : HB_DIRECTION_LTR;
  hb_ot_math_glyph_variant_t buf[64];
  unsigned count = 64;
  hb_ot_math_get_glyph_variants(font_, glyph, dir, 0, &count, buf);
  std::vector<GlyphVariant> out;
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i) out.push_back({buf[i].glyph, static_cast<double>(buf[i].advance)});
  return out;
}

std::vector<AssemblyPart> MathFont::assembly(unsigned glyph, bool vertical) const {
  const hb_direction_t dir = vertical ? HB_DIRECTION_TTB : HB_DIRECTION_LTR;
  hb_ot_math_glyph_part_t buf[32];
  unsigned count = 32;
  hb_position_t italic = 0;
  hb_ot_math_get_glyph_assembly(font_, glyph, dir, 0, &count, buf, &italic);
  std::vector<AssemblyPart> out;
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i)
    out.push_back({buf[i].glyph, static_cast<double>(buf[i].start_connector_length),
                   static_cast<double>(buf[i].end_connector_length), static_cast<double>(buf[i].full_advance),
                   (buf[i].flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0});
  return out;
}

double MathFont::minConnectorOverlap(bool vertical) const {
  return hb_ot_math_get_min_connector_overlap(font_, vertical ? HB_DIRECTION_TTB : HB_DIRECTION_LTR);
}

QRawFont MathFont::rawFont(double pixelSize) const {
  const int key = static_cast<int>(std::lround(pixelSize * 64));
  std::lock_guard lock(rawMutex_);
  auto it = raw_.find(key);
  if (it != raw_.end()) return it->second;
  // Every size draws from one FreeType face: the first size loads it from
  // the data, each further size is a copy of that one set to its size, which
  // shares the face. A face loaded per size kept its own tables and glyph
  // loader (~140 KB of heap each, four sizes in a chat of formulas).
  QRawFont raw;
  if (raw_.empty()) {
    raw = QRawFont(data_, key / 64.0, QFont::PreferNoHinting);
  } else {
    raw = raw_.begin()->second;
    raw.setPixelSize(key / 64.0);
  }
  raw_.emplace(key, raw);
  return raw;
}

}  // namespace nolu::math
