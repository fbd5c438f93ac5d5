#include "markdown/views/ChatMarkdownView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace nolu {

ChatMarkdownView::ChatMarkdownView(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void ChatMarkdownView::setResult(const ChatMarkdownResult& result) {
  if (result == result_) return;
  result_ = result;
  relayout();
  emit resultChanged();
}

void ChatMarkdownView::setTextColor(const QColor& color) {
  if (color == textColor_) return;
  textColor_ = color;
  update();
  emit textColorChanged();
}

void ChatMarkdownView::setTextScale(qreal scale) {
  if (qFuzzyCompare(scale, textScale_)) return;
  textScale_ = scale;
  relayout();
  emit textScaleChanged();
}

void ChatMarkdownView::setMessageId(const QString& id) {
  if (id == messageId_) return;
  messageId_ = id;
  emit messageIdChanged();
}

void ChatMarkdownView::setSelectable(bool on) {
  if (on == selectable_) return;
  selectable_ = on;
  emit selectableChanged();
}

void ChatMarkdownView::setAgentSender(bool on) {
  if (on == agentSender_) return;
  agentSender_ = on;
  emit agentSenderChanged();
}

QFont ChatMarkdownView::font() const {
  QFont f;
  f.setPixelSize(qRound(14 * textScale_));
  return f;
}

void ChatMarkdownView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width())) relayout();
}

void ChatMarkdownView::relayout() {
  const QFontMetricsF metrics(font());
  const QString text = result_.normalizedText();
  if (text.isEmpty()) {
    setImplicitWidth(0);
    setImplicitHeight(0);
    update();
    return;
  }
  setImplicitWidth(std::ceil(metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::TextExpandTabs, text).width()));
  const qreal wrapWidth = width() > 0 ? width() : implicitWidth();
  const QRectF box = metrics.boundingRect(QRectF(0, 0, std::max<qreal>(wrapWidth, 1), 1e9),
                                          Qt::TextWordWrap | Qt::TextExpandTabs, text);
  setImplicitHeight(std::ceil(box.height()));
  update();
}

void ChatMarkdownView::paint(QPainter* painter) {
  painter->setFont(font());
  painter->setPen(textColor_);
  painter->drawText(boundingRect(), Qt::TextWordWrap | Qt::TextExpandTabs, result_.normalizedText());
}

}  // namespace nolu
