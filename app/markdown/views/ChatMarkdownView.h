#pragma once

#include <QtQmlIntegration/qqmlintegration.h>
#include <QColor>
#include <QQuickPaintedItem>

#include "markdown/views/ChatMarkdownResult.h"

namespace nolu {

// The markdown body of one message. For now it draws the normalised text
// wrapped to its width; the node tree renderer takes its place.
class ChatMarkdownView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(nolu::ChatMarkdownResult result READ result WRITE setResult NOTIFY resultChanged)
  Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
  Q_PROPERTY(qreal textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)
  Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY messageIdChanged)
  Q_PROPERTY(bool selectable READ selectable WRITE setSelectable NOTIFY selectableChanged)
  Q_PROPERTY(bool agentSender READ agentSender WRITE setAgentSender NOTIFY agentSenderChanged)

 public:
  explicit ChatMarkdownView(QQuickItem* parent = nullptr);

  ChatMarkdownResult result() const { return result_; }
  void setResult(const ChatMarkdownResult& result);
  QColor textColor() const { return textColor_; }
  void setTextColor(const QColor& color);
  qreal textScale() const { return textScale_; }
  void setTextScale(qreal scale);
  QString messageId() const { return messageId_; }
  void setMessageId(const QString& id);
  bool selectable() const { return selectable_; }
  void setSelectable(bool on);
  bool agentSender() const { return agentSender_; }
  void setAgentSender(bool on);

  void paint(QPainter* painter) override;

 signals:
  void resultChanged();
  void textColorChanged();
  void textScaleChanged();
  void messageIdChanged();
  void selectableChanged();
  void agentSenderChanged();
  // A link the user activated, already checked against the allowed schemes.
  void linkActivated(const QString& url);
  // A card link inside the text (its parsed card as a map).
  void cardActivated(const QVariantMap& card);
  // A selection made in the body was cleared.
  void selectionCleared();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void relayout();
  QFont font() const;

  ChatMarkdownResult result_;
  QColor textColor_{0x1f, 0x23, 0x29};
  qreal textScale_ = 1.0;
  QString messageId_;
  bool selectable_ = true;
  bool agentSender_ = false;
};

}  // namespace nolu
