#pragma once

#include <QImage>

namespace nolu {

// An image a QPainter has drawn on keeps the raster engine that painter made
// (its rasteriser, span, clip and outline buffers: a few KB in a dozen small
// blocks) for as long as the image lives. A picture drawn once and kept in a
// cache is kept as this copy instead: the same pixels, pixel ratio and
// offset in an image no painter has used, so the engine goes with the
// drawing image. Call it once every painter on `painted` has ended.
QImage keptImage(const QImage& painted);

}  // namespace nolu
