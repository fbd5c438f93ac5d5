#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MarkdownElement.h"

namespace nolu::markdown {

// Extension points of the parser. Extension syntaxes are tried before the
// parser's own rules: block syntaxes where a new block may start (they may
// also interrupt a paragraph), inline syntaxes at each position whose
// character is one of their triggers.

// What a block syntax sees where a block may start.
class BlockStart {
 public:
  virtual ~BlockStart() = default;
  // The current line from the first column inside its containers (leading
  // blanks kept).
  virtual QStringView line() const = 0;
  // True when the line directly after this one exists; `nextLine` gives it
  // (empty when none).
  virtual bool hasNextLine() const = 0;
  virtual QStringView nextLine() const = 0;
  // True when a line after this one satisfies `test`. `key` names the test:
  // the answer for all lines is computed once per parse and key, so asking
  // on every line stays linear.
  virtual bool laterLineMatches(const QString& key, const std::function<bool(QStringView)>& test) const = 0;
};

// An open extension block: it took its first line and is offered each
// following line until it refuses one or takes its last.
class OpenBlockSyntax {
 public:
  enum class Take { Line, LastLine, Refuse };
  virtual ~OpenBlockSyntax() = default;
  virtual Take take(QStringView line) = 0;
  // The finished element(s); an empty list when the lines yield nothing.
  // Text that needs inline parsing goes in nodes of kind `MdNode::Kind::Inline`.
  virtual std::vector<MdNode> finish() = 0;
};

class BlockSyntax {
 public:
  virtual ~BlockSyntax() = default;
  // A started block, or null to leave the line to the next syntax.
  virtual std::unique_ptr<OpenBlockSyntax> open(const BlockStart& start) const = 0;
  // Characters one of which must come first on a line the syntax opens on,
  // after blanks; empty when any line may. Lines that start with another
  // printable ASCII character are not offered (most lines, most syntaxes).
  virtual QStringView openers() const { return {}; }
};

// The text an inline syntax works on, with linear look-ups.
class InlineSubject {
 public:
  virtual ~InlineSubject() = default;
  virtual QStringView text() const = 0;
  // Offset of the next occurrence of `needle` at or after `from`, or -1.
  // Callers ask with non-decreasing `from` per needle, which keeps repeated
  // searches linear overall.
  virtual qsizetype nextIndexOf(const QString& needle, qsizetype from, bool caseInsensitive = false) const = 0;
};

struct InlineMatch {
  qsizetype length = 0;  // characters consumed
  std::vector<MdNode> nodes;
};

class InlineSyntax {
 public:
  virtual ~InlineSyntax() = default;
  // Characters at which the syntax may match.
  virtual QString triggers() const = 0;
  virtual std::optional<InlineMatch> match(const InlineSubject& subject, qsizetype pos) const = 0;
};

struct MarkdownExtensions {
  std::vector<std::shared_ptr<const BlockSyntax>> blockSyntaxes;
  std::vector<std::shared_ptr<const InlineSyntax>> inlineSyntaxes;
};

}  // namespace nolu::markdown
