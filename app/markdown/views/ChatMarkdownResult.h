#pragma once

#include <QtQmlIntegration/qqmlintegration.h>
#include <QMetaType>
#include <QString>

#include "markdown/tree/ChatMarkdownNode.h"

namespace nolu {

// A render result as QML passes it around: a shared, immutable result, so a
// binding from a message's state to its view copies a pointer, not a tree.
class ChatMarkdownResult {
  Q_GADGET
  QML_VALUE_TYPE(chatMarkdownResult)
  Q_PROPERTY(QString originalText READ originalText CONSTANT)
  Q_PROPERTY(QString normalizedText READ normalizedText CONSTANT)
  Q_PROPERTY(bool shouldUseMarkdown READ shouldUseMarkdown CONSTANT)
  Q_PROPERTY(bool isEmpty READ isEmpty CONSTANT)

 public:
  ChatMarkdownResult() = default;
  explicit ChatMarkdownResult(ChatMarkdownRenderResultPtr result) : result_(std::move(result)) {}

  const ChatMarkdownRenderResultPtr& get() const { return result_; }
  QString originalText() const { return result_ ? result_->originalText : QString(); }
  QString normalizedText() const { return result_ ? result_->normalizedText : QString(); }
  bool shouldUseMarkdown() const { return result_ && result_->shouldUseMarkdown; }
  bool isEmpty() const { return !result_ || result_->normalizedText.isEmpty(); }

  friend bool operator==(const ChatMarkdownResult& a, const ChatMarkdownResult& b) { return a.result_ == b.result_; }

 private:
  ChatMarkdownRenderResultPtr result_;
};

}  // namespace nolu

Q_DECLARE_METATYPE(nolu::ChatMarkdownResult)
