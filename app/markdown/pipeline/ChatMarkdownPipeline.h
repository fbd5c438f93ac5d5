#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "markdown/parser/MarkdownParser.h"
#include "markdown/tree/ChatMarkdownNode.h"

namespace nolu {

inline constexpr qsizetype kMarkdownMaxLength = 100000;
// Texts longer than this render on a worker thread when asked through
// `renderInBackground`, so a long message never blocks the UI loop.
inline constexpr qsizetype kMarkdownBackgroundThreshold = 4000;

bool isWithinMarkdownLengthLimit(const QString& text);

// Message text to render result: normalise, parse with the client's
// syntaxes, build and validate the node tree, fall back to simpler results.
// Never fails. Immutable; safe on any thread.
class ChatMarkdownPipeline {
 public:
  static const ChatMarkdownPipeline& shared();

  ChatMarkdownRenderResult render(const QString& text, bool light = false) const;
  std::optional<ChatMarkdownRenderResult> renderFallback(const QString& text) const;
  ChatMarkdownDocument parse(const QString& text) const;
  std::optional<ChatMarkdownDocument> parseMarkdownSections(const QString& text) const;

  // Renders on the caller's thread for short texts, else on a worker; the
  // result is delivered on the application's thread (where `context` must
  // live) unless `context` is gone by then.
  void renderInBackground(const QString& text, bool light, QObject* context,
                          std::function<void(ChatMarkdownRenderResultPtr)> done) const;

 private:
  ChatMarkdownPipeline();
  markdown::MarkdownParser parser_;
};

QStringList splitMarkdownSections(const QString& text);
ChatMarkdownRenderResult lightMarkdownResult(const QString& text);

}  // namespace nolu
