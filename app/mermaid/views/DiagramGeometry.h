#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace nolu {

// The parts of a laid-out drawing that its picture must keep apart, in
// content coordinates: boxes by key, the lines drawn between two ends (a box
// key, or a frame key for a line that ends on a frame) with their labels,
// and the frames drawn around groups of boxes.
struct DiagramGeometry {
  struct Box {
    QString key;
    QRectF rect;
  };
  struct Route {
    QString from;
    QString to;
    std::vector<QPointF> points;
    std::optional<QRectF> label;
  };
  struct Frame {
    QString key;
    QRectF rect;
    QStringList members;  // the keys of the boxes it holds, nested ones included
  };
  std::vector<Box> boxes;
  std::vector<Route> routes;
  std::vector<Frame> frames;
};

}  // namespace nolu
