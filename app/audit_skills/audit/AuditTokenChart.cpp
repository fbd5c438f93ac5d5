/*
 * Computes the token chart's numbers: token counts per step, slot widths, scroll offsets and hit
 * tests. The geometry functions are pure, and the state object feeds them its width, zoom and step
 * count. Until the first zoom the slot width follows from the view and the number of steps; after
 * it a stored width is used until the fit is asked for again. Changes to the state are announced
 * by one shared signal.
 */
#include "audit_skills/audit/AuditTokenChart.h"

#include "audit_skills/records/LooseJson.h"
#include "core/json/JsonReaders.h"

#include <algorithm>
#include <cmath>

namespace nolu {

std::vector<AuditTokenPoint> auditTokenPointsOf(const std::vector<Json>& spans) {
  std::vector<AuditTokenPoint> out;
  out.reserve(spans.size());
  for (const Json& span : spans) {
    const Json& usage = jsonField(span, "usage");
    const qint64 in = tryParseIntLoose(jsonField(jsonField(usage, "input"), "total")).value_or(0);
    const qint64 outTokens = tryParseIntLoose(jsonField(jsonField(usage, "output"), "total")).value_or(0);
    // A missing or negative total counts as 0, so there is one point per span and a point's index
    // is also its span's index.
    out.push_back({std::max<qint64>(in, 0), std::max<qint64>(outTokens, 0)});
  }
  return out;
}

qreal AuditTokenChartGeometry::viewport(qreal width) { return std::max<qreal>(width - 24, 1); }

// The 24 is the margin at both ends. A viewport of 300 with 12 steps gives (300 - 24) / 12 = 23,
// which fills the view exactly; the floor of 1 means that very many steps overflow it instead.
qreal AuditTokenChartGeometry::fitSlot(qreal viewport, int count) {
  if (count <= 0) return std::max<qreal>(viewport - 24, 1);
  return std::max<qreal>((viewport - 24) / count, 1);
}

qreal AuditTokenChartGeometry::contentWidth(qreal viewport, int count, qreal slot) {
  return std::max(count * slot + 2 * kMargin, viewport);
}

qreal AuditTokenChartGeometry::zoomedSlot(qreal current, qreal factor, qreal fit) {
  // Widening the limits to include `fit` keeps them in order and the fitted width within reach: a
  // fit of 23 allows 8 to 92, a fit of 5 allows 5 to 92.
  return std::clamp(current * factor, std::min<qreal>(fit, 8), std::max<qreal>(fit, 92));
}

qreal AuditTokenChartGeometry::offsetAfterZoom(qreal offset, qreal viewport, qreal oldSlot, qreal newSlot,
                                               qreal newContentWidth) {
  // The middle of the view as a fractional slot number. With viewport 300, offset 0 and slot 23 it
  // is (150 - 12) / 23 = 6; at a new slot of 31.05 the target is 6 * 31.05 + 12 - 150 = 48.3.
  const qreal centre = (offset + viewport / 2 - kMargin) / oldSlot;
  const qreal target = centre * newSlot + kMargin - viewport / 2;
  return std::clamp<qreal>(target, 0, std::max<qreal>(newContentWidth - viewport, 0));
}

std::optional<int> AuditTokenChartGeometry::indexAt(qreal x, qreal slot, int count) {
  if (slot <= 0) return std::nullopt;
  // Rounding down matters left of the first slot: x = 5 with slot 23 gives -1 and is refused,
  // while a plain cast would give 0.
  const qreal at = std::floor((x - kMargin) / slot);
  if (at < 0 || at >= count) return std::nullopt;
  return int(at);
}

void AuditTokenChartState::setSpans(const std::vector<Json>& spans) {
  // A new list replaces the old one, so whoever still holds the earlier pointer keeps an unchanged
  // set of points.
  points_ = std::make_shared<const std::vector<AuditTokenPoint>>(auditTokenPointsOf(spans));
  Q_EMIT changed();
}

void AuditTokenChartState::setWidth(qreal width) {
  // The 1 is added because qFuzzyCompare does not work when one value is 0, which is the starting
  // width.
  if (qFuzzyCompare(width + 1, width_ + 1)) return;
  width_ = width;
  Q_EMIT changed();
}

qreal AuditTokenChartState::viewport() const { return AuditTokenChartGeometry::viewport(width_); }

qreal AuditTokenChartState::slot() const {
  return fitAll_ ? AuditTokenChartGeometry::fitSlot(viewport(), count()) : slotWidth_;
}

qreal AuditTokenChartState::contentWidth() const {
  return AuditTokenChartGeometry::contentWidth(viewport(), count(), slot());
}

bool AuditTokenChartState::hasUsage() const {
  return std::any_of(points_->begin(), points_->end(),
                     [](const AuditTokenPoint& p) { return p.input >= 1 || p.output >= 1; });
}

// Only the series shown count, so hiding the larger one lowers the maximum. It is 0 without
// points.
qint64 AuditTokenChartState::maxValue() const {
  qint64 best = 0;
  for (const AuditTokenPoint& p : *points_) {
    if (showInput_) best = std::max(best, p.input);
    if (showOutput_) best = std::max(best, p.output);
  }
  return best;
}

void AuditTokenChartState::toggleInput() {
  if (showInput_ && !showOutput_) return;
  showInput_ = !showInput_;
  Q_EMIT changed();
}

void AuditTokenChartState::toggleOutput() {
  if (showOutput_ && !showInput_) return;
  showOutput_ = !showOutput_;
  Q_EMIT changed();
}

// The old slot width is read before the state changes, and the new one is stored before
// contentWidth() is called, because that reads slot(). Zooming in and back out does not restore
// the fit mode.
qreal AuditTokenChartState::zoom(qreal factor, qreal scrollOffset) {
  const qreal fit = AuditTokenChartGeometry::fitSlot(viewport(), count());
  const qreal current = fitAll_ ? fit : slotWidth_;
  const qreal next = AuditTokenChartGeometry::zoomedSlot(current, factor, fit);
  fitAll_ = false;
  slotWidth_ = next;
  Q_EMIT changed();
  return AuditTokenChartGeometry::offsetAfterZoom(scrollOffset, viewport(), current, next, contentWidth());
}

void AuditTokenChartState::fitAllSteps() {
  fitAll_ = true;
  Q_EMIT changed();
}

void AuditTokenChartState::tapAt(qreal x) {
  if (std::optional<int> at = AuditTokenChartGeometry::indexAt(x, slot(), count())) Q_EMIT openSpan(*at);
}

}  // namespace nolu
