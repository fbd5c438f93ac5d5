#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

#include "core/AppEnums.h"

namespace nolu::mermaid {

// Cuts flowchart text into statements at LF and ";" outside brackets, braces,
// parentheses, quotes and bar labels; trimmed, none empty, in source order.
QStringList splitFlowchartStatements(QStringView text);

// Trims, removes one enclosing pair of quotes, and turns "<br>" (any case,
// with or without "/" and blanks) and "\n" into line breaks, trimming each line.
QString decodeLabel(QStringView text);

struct ChatMermaidNodeToken {
  QString id;                    // never empty
  std::optional<QString> label;  // absent when the mention carried none
  std::optional<ChatMermaidNodeShape> shape;
  bool bareReference = false;  // the identifier alone
  std::optional<QString> className;
};

struct ChatMermaidEdgeToken {
  std::optional<QString> label;
  ChatMermaidEdgeStyle style = ChatMermaidEdgeStyle::solidArrow;
};

// A cursor over one statement. A null result means the statement is malformed.
class ChatMermaidFlowchartLexer {
 public:
  explicit ChatMermaidFlowchartLexer(QStringView text) : text_(text) {}

  void skipBlanks();
  bool atEnd() const { return position_ >= text_.size(); }
  // Moves past `c` when it is next.
  bool take(QChar c);
  std::optional<QString> readIdentifier();
  std::optional<ChatMermaidNodeToken> readNode();
  std::optional<ChatMermaidEdgeToken> readEdge();
  std::optional<QString> readPipeLabel();

 private:
  std::optional<ChatMermaidNodeToken> readNodeToken();
  std::optional<QStringView> readBalanced(QChar open, QChar close);
  std::optional<QStringView> readUpTo(QStringView closer, qsizetype openerLength);
  std::optional<ChatMermaidEdgeToken> readLabelledArrow();
  QStringView rest() const { return text_.mid(position_); }

  QStringView text_;
  qsizetype position_ = 0;
  // Where the next "|" stands at or after each position (text size when none);
  // built on first use so that a long chain of links is read in linear time.
  std::vector<qsizetype> nextBar_;
  std::vector<qsizetype> nextCloser_[3];
};

}  // namespace nolu::mermaid
