#pragma once

#include <hb-ot.h>
#include <hb.h>

#include <QByteArray>
#include <QRawFont>
#include <QString>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class QFile;

namespace nolu::math {

// Ink box of a glyph in font units, y up (as the font draws it).
struct GlyphExtents {
  double advance = 0;
  double height = 0;  // above the baseline
  double depth = 0;   // below the baseline
  double left = 0;    // ink start from the origin
  double inkWidth = 0;
};

struct GlyphVariant {
  unsigned glyph = 0;
  double advance = 0;  // font units along the stretch direction
};

struct AssemblyPart {
  unsigned glyph = 0;
  double startConnector = 0;
  double endConnector = 0;
  double fullAdvance = 0;
  bool extender = false;
};

// An OpenType font with a MATH table, read through HarfBuzz. Every length it
// answers is in font units; callers scale by size / unitsPerEm(). Read-only
// after load, so one instance serves every thread.
class MathFont {
 public:
  ~MathFont();
  MathFont(const MathFont&) = delete;
  MathFont& operator=(const MathFont&) = delete;

  // Null when the file is missing or has no MATH table.
  static std::shared_ptr<const MathFont> load(const QString& path);
  // The first installed math font: Latin Modern Math, else a TeX Gyre one.
  static std::shared_ptr<const MathFont> system();
  // The candidate files, in order of preference.
  static QStringList candidatePaths();

  QString path() const { return path_; }
  double unitsPerEm() const { return upem_; }
  double constant(hb_ot_math_constant_t which) const;
  unsigned glyphFor(char32_t codePoint) const;  // 0 when the font lacks it
  GlyphExtents extents(unsigned glyph) const;
  double italicCorrection(unsigned glyph) const;
  // Horizontal position of the accent attachment; the ink centre when the
  // font gives none.
  double topAccentAttachment(unsigned glyph) const;
  double kerning(unsigned glyph, hb_ot_math_kern_t corner, double height) const;
  std::vector<GlyphVariant> variants(unsigned glyph, bool vertical) const;
  std::vector<AssemblyPart> assembly(unsigned glyph, bool vertical) const;
  double minConnectorOverlap(bool vertical) const;

  // A raw font at the given pixel size for drawing, shared per size; all
  // sizes share one face. It reads this font's mapped file: draw with it
  // while this font lives.
  QRawFont rawFont(double pixelSize) const;

 private:
  MathFont() = default;

  QString path_;
  // The file mapped (declared first: unmapped after the faces that read it).
  std::unique_ptr<QFile> file_;
  QByteArray data_;
  hb_blob_t* blob_ = nullptr;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  double upem_ = 1000;
  mutable std::mutex rawMutex_;
  mutable std::unordered_map<int, QRawFont> raw_;
};

}  // namespace nolu::math
