#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

namespace nolu::mermaid {

// The diagram grammars are written as regular expressions with ECMAScript
// semantics (\s is the ECMAScript white space, "." stops at line terminators,
// "^" and "$" anchor the whole text). A backtracking engine takes quadratic or
// exponential time on some of them ("(.+?)\s*:" over a long run of spaces),
// and a diagram comes from a chat message, so patterns run here on a Pike
// machine instead: every thread advances one character at a time and threads
// at the same instruction merge, so a match costs at most the text's length
// times the pattern's size, while the priorities of greedy, lazy and
// alternative branches give the same groups as a backtracking engine.
//
// Supported: literals and escapes, ".", classes with ranges, negation and
// \s \S \d \D \w \W inside, groups (capturing, "(?:", and "(?=" holding one
// character or class), "|", the quantifiers * + ? {n} {n,} {n,m} and their
// lazy forms, "^" and "$". Case-insensitive matching folds ASCII letters.
// A pattern is compiled once (function-local statics) and is immutable, so
// one instance serves every thread.
class MermaidRegex {
 public:
  enum Option { noOption = 0, ignoreCase = 1 };

  class Match {
   public:
    explicit operator bool() const { return matched_; }
    bool matched() const { return matched_; }
    // Whether the group took part in the match.
    bool has(int group) const;
    // The group's text; empty when it took no part.
    QStringView group(int group) const;
    QString text(int group) const { return this->group(group).toString(); }
    qsizetype start(int group = 0) const;
    qsizetype end(int group = 0) const;

   private:
    friend class MermaidRegex;
    QStringView subject_;
    std::vector<qsizetype> slots_;
    bool matched_ = false;
  };

  explicit MermaidRegex(const char* pattern, int options = noOption);

  // The leftmost match at or after `from` (a pattern opening with "^" only
  // matches at 0).
  Match search(QStringView text, qsizetype from = 0) const;
  bool contains(QStringView text) const { return search(text).matched(); }
  // Every non-overlapping match, left to right, replaced by `replace(match)`.
  QString replaceAll(QStringView text, const std::function<QString(const Match&)>& replace) const;

  int groupCount() const { return groups_; }

  struct Range {
    char16_t low;
    char16_t high;
  };
  struct CharClass {
    std::vector<Range> ranges;
    bool negated = false;
  };
  struct Instruction {
    enum Op : unsigned char { character, anyButLineEnd, charClass, split, jump, save, atStart, atEnd, peek, match };
    Op op = match;
    char16_t ch = 0;
    int x = 0;  // jump target; first (preferred) branch of a split; slot of a save; class index
    int y = 0;  // second branch of a split
  };

 private:
  bool classMatches(int index, char16_t c) const;
  bool charMatches(const Instruction& in, char16_t c) const;

  // The characters every match starts with (ASCII-folded with ignoreCase):
  // a search skips to where they stand before it starts the machine.
  QString prefix_;
  std::vector<Instruction> program_;
  std::vector<CharClass> classes_;
  int groups_ = 0;
  bool anchored_ = false;
  bool ignoreCase_ = false;
};

}  // namespace nolu::mermaid
