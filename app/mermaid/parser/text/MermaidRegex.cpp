/*
 * Compiles a small, ECMAScript-like pattern syntax into a flat instruction program and runs it
 * over UTF-16 text without backtracking. The constructor lets PatternParser build a Node tree and
 * fill classes_, then Compiler flattens that tree into program_, whose instructions refer to
 * classes by index. search() advances all live threads together, one code unit at a time, so its
 * work is bounded by text length times program length, whatever the pattern. Priority between
 * threads is the order of their list, which is how greedy, lazy and leftmost choices are settled.
 * replaceAll() is a loop over search().
 */
#include "mermaid/parser/text/MermaidRegex.h"

#include <algorithm>
#include <cstdlib>

namespace nolu::mermaid {

namespace {

using Range = MermaidRegex::Range;
using CharClass = MermaidRegex::CharClass;
using Instruction = MermaidRegex::Instruction;

// ECMAScript's \s: WhiteSpace and LineTerminator.
const std::vector<Range>& ecmaSpaceRanges() {
  static const std::vector<Range> ranges{{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680},
                                         {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
                                         {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
  return ranges;
}

std::vector<Range> complement(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.low < b.low; });
  std::vector<Range> out;
  // An int, not a char16_t: after a range ending at 0xFFFF it must hold 0x10000, which would wrap
  // to 0 and make the last test add a false range.
  int next = 0;
  for (const Range& r : ranges) {
    if (r.low > next) out.push_back({char16_t(next), char16_t(r.low - 1)});
    // The maximum keeps a range nested inside an earlier one from moving the position back.
    next = std::max(next, int(r.high) + 1);
  }
  if (next <= 0xFFFF) out.push_back({char16_t(next), char16_t(0xFFFF)});
  return out;
}

// The ranges of \s \S \d \D \w \W; false for any other letter.
bool classEscape(char letter, std::vector<Range>& out) {
  std::vector<Range> set;
  switch (letter) {
    case 's':
    case 'S':
      set = ecmaSpaceRanges();
      break;
    case 'd':
    case 'D':
      set = {{u'0', u'9'}};
      break;
    case 'w':
    case 'W':
      set = {{u'0', u'9'}, {u'A', u'Z'}, {u'_', u'_'}, {u'a', u'z'}};
      break;
    default:
      return false;
  }
  // Negation is spelled out as ranges rather than as the negated flag, because a bracket may mix
  // it with other members, as in [\S\n].
  if (letter == 'S' || letter == 'D' || letter == 'W') set = complement(std::move(set));
  out.insert(out.end(), set.begin(), set.end());
  return true;
}

// A letter with no control meaning stands for itself, so \. is a dot and \b is the letter b, not a
// word boundary.
char16_t literalEscape(char c) {
  switch (c) {
    case 'n':
      return u'\n';
    case 't':
      return u'\t';
    case 'r':
      return u'\r';
    case 'f':
      return u'\f';
    case 'v':
      return u'\v';
    default:
      return char16_t(static_cast<unsigned char>(c));
  }
}

// One syntax tree node. A repeat or group has exactly one kid; an alternation has its branches in
// order of preference.
struct Node {
  enum Kind { empty, literal, any, charClass, concat, alternation, repeat, group, atStart, atEnd, peek };
  Kind kind = empty;
  char16_t ch = 0;
  // Index into the shared class list, used by charClass and peek.
  int cls = -1;
  int min = 1;
  int max = 1;  // -1: unbounded
  bool greedy = true;
  // Capture number; 0 is the whole match, -1 a group that captures nothing.
  int capture = -1;
  std::vector<Node> kids;
};

// Recursive descent over a pattern written in this program's own source, so
// its depth is that of the pattern's groups, never of any input.
class PatternParser {
 public:
  PatternParser(const char* pattern, std::vector<CharClass>& classes) : p_(pattern), classes_(classes) {}

  Node parse() {
    Node n = alternation();
    // The top level also stops at a ")", so anything left over here is an unbalanced parenthesis.
    if (*p_ != 0) fail();
    return n;
  }
  int groups() const { return groups_; }

 private:
  [[noreturn]] static void fail() {
    // A pattern of this program that does not compile is a programming error.
    std::abort();
  }

  Node alternation() {
    Node first = concatenation();
    // A lone branch is returned bare, which lets the constructor see a leading "^" or literal.
    if (*p_ != '|') return first;
    Node alt;
    alt.kind = Node::alternation;
    alt.kids.push_back(std::move(first));
    while (*p_ == '|') {
      ++p_;
      alt.kids.push_back(concatenation());
    }
    return alt;
  }

  Node concatenation() {
    Node seq;
    seq.kind = Node::concat;
    while (*p_ != 0 && *p_ != '|' && *p_ != ')') seq.kids.push_back(quantified());
    return seq;
  }

  int number() {
    if (*p_ < '0' || *p_ > '9') fail();
    int n = 0;
    while (*p_ >= '0' && *p_ <= '9') n = n * 10 + (*p_++ - '0');
    return n;
  }

  // Wraps an atom in a repeat when a quantifier follows. "a{2}" gives min 2, max 2; "a{2,}" gives
  // max -1; "a{2,5}" gives 2 and 5.
  Node quantified() {
    Node atom = this->atom();
    int min = 1;
    int max = 1;
    switch (*p_) {
      case '*':
        min = 0, max = -1, ++p_;
        break;
      case '+':
        min = 1, max = -1, ++p_;
        break;
      case '?':
        min = 0, max = 1, ++p_;
        break;
      // After an atom a brace is read as a count, so a literal one there has to be written \{.
      case '{':
        ++p_;
        min = number();
        max = min;
        if (*p_ == ',') {
          ++p_;
          max = *p_ == '}' ? -1 : number();
        }
        if (*p_++ != '}') fail();
        break;
      default:
        return atom;
    }
    Node rep;
    rep.kind = Node::repeat;
    rep.min = min;
    rep.max = max;
    if (*p_ == '?') {
      rep.greedy = false;
      ++p_;
    }
    rep.kids.push_back(std::move(atom));
    return rep;
  }

  int addClass(CharClass c) {
    classes_.push_back(std::move(c));
    return int(classes_.size()) - 1;
  }

  Node classNode(CharClass c) {
    Node n;
    n.kind = Node::charClass;
    n.cls = addClass(std::move(c));
    return n;
  }

  char16_t classChar() {
    if (*p_ == '\\') {
      ++p_;
      if (*p_ == 0) fail();
      return literalEscape(*p_++);
    }
    if (*p_ == 0) fail();
    return char16_t(static_cast<unsigned char>(*p_++));
  }

  Node bracket() {
    CharClass c;
    if (*p_ == '^') {
      c.negated = true;
      ++p_;
    }
    bool first = true;
    // A "]" directly after "[" or "[^" is a member, not the end: "[]a]" accepts "]" and "a".
    while (*p_ != ']' || first) {
      first = false;
      if (*p_ == 0) fail();
      if (*p_ == '\\' && classEscape(p_[1], c.ranges)) {
        p_ += 2;
        continue;
      }
      const char16_t low = classChar();
      // A "-" just before the closing bracket is an ordinary member, so "[a-]" holds "a" and "-",
      // while "[a-z]" is one range.
      if (*p_ == '-' && p_[1] != ']' && p_[1] != 0) {
        ++p_;
        const char16_t high = classChar();
        if (high < low) fail();
        c.ranges.push_back({low, high});
      } else {
        c.ranges.push_back({low, low});
      }
    }
    ++p_;
    return classNode(std::move(c));
  }

  Node atom() {
    Node n;
    const char c = *p_++;
    switch (c) {
      case '(': {
        if (p_[0] == '?' && p_[1] == ':') {
          p_ += 2;
          n.kind = Node::group;
          n.kids.push_back(alternation());
        } else if (p_[0] == '?' && p_[1] == '=') {
          // Only a one-character look-ahead is needed.
          p_ += 2;
          Node inner = atom();
          n.kind = Node::peek;
          if (inner.kind == Node::charClass) {
            n.cls = inner.cls;
          } else if (inner.kind == Node::literal) {
            // A literal becomes a class of one range, so the peek instruction has a single form
            // that works through classes_.
            n.cls = addClass(CharClass{{{inner.ch, inner.ch}}, false});
          } else {
            fail();
          }
        } else {
          n.kind = Node::group;
          // Numbered before the contents are parsed, so groups count by their opening parenthesis:
          // in "(a(b))" the outer is 1 and the inner 2.
          n.capture = ++groups_;
          n.kids.push_back(alternation());
        }
        if (*p_++ != ')') fail();
        return n;
      }
      case '[':
        return bracket();
      case '.':
        n.kind = Node::any;
        return n;
      case '^':
        n.kind = Node::atStart;
        return n;
      case '$':
        n.kind = Node::atEnd;
        return n;
      case '\\': {
        if (*p_ == 0) fail();
        CharClass cls;
        if (classEscape(*p_, cls.ranges)) {
          ++p_;
          return classNode(std::move(cls));
        }
        n.kind = Node::literal;
        n.ch = literalEscape(*p_++);
        return n;
      }
      case 0:
      case ')':
      case '*':
      case '+':
      case '?':
        // Nothing to repeat, or a missing atom. Other "(?" forms, such as "(?!", also end here,
        // since their "?" is read as the first atom of a group.
        fail();
      default:
        n.kind = Node::literal;
        n.ch = char16_t(static_cast<unsigned char>(c));
        return n;
    }
  }

  const char* p_;
  std::vector<CharClass>& classes_;
  int groups_ = 0;
};

// Maps A-Z to a-z by their distance of 32; other characters, accented letters included, keep their
// case.
char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Emits instructions depth first. Jump targets are unknown until the code they skip exists, so
// they are filled in afterwards.
class Compiler {
 public:
  Compiler(std::vector<Instruction>& program, bool ignoreCase) : program_(program), ignoreCase_(ignoreCase) {}

  void generate(const Node& n) {
    switch (n.kind) {
      case Node::empty:
        return;
      case Node::literal:
        // Folded once here; charMatches() folds just the text side and relies on this.
        add({Instruction::character, ignoreCase_ ? foldAscii(n.ch) : n.ch, 0, 0});
        return;
      case Node::any:
        add({Instruction::anyButLineEnd, 0, 0, 0});
        return;
      case Node::charClass:
        add({Instruction::charClass, 0, n.cls, 0});
        return;
      case Node::atStart:
        add({Instruction::atStart, 0, 0, 0});
        return;
      case Node::atEnd:
        add({Instruction::atEnd, 0, 0, 0});
        return;
      case Node::peek:
        add({Instruction::peek, 0, n.cls, 0});
        return;
      case Node::concat:
        for (const Node& k : n.kids) generate(k);
        return;
      case Node::group:
        // Group k stores its start in slot 2k and its end in slot 2k + 1.
        if (n.capture >= 0) add({Instruction::save, 0, 2 * n.capture, 0});
        generate(n.kids.front());
        if (n.capture >= 0) add({Instruction::save, 0, 2 * n.capture + 1, 0});
        return;
      // "a|b" becomes 0: split 1, 3; 1: a; 2: jump 4; 3: b. The split's x is tried first, so an
      // earlier branch wins even if a later one would match more.
      case Node::alternation: {
        std::vector<int> exits;
        for (size_t i = 0; i < n.kids.size(); ++i) {
          if (i + 1 == n.kids.size()) {
            generate(n.kids[i]);
            break;
          }
          const int split = add({Instruction::split, 0, 0, 0});
          program_[split].x = here();
          generate(n.kids[i]);
          exits.push_back(add({Instruction::jump, 0, 0, 0}));
          program_[split].y = here();
        }
        for (int e : exits) program_[e].x = here();
        return;
      }
      case Node::repeat: {
        const Node& body = n.kids.front();
        // The required rounds are plain copies of the body. Copies of a capturing group write the
        // same slots, so the last round's text is what remains.
        for (int i = 0; i < n.min; ++i) generate(body);
        if (n.max < 0) {
          // "a+" becomes 0: a; 1: split 2, 4; 2: a; 3: jump 1. A body that matches nothing cannot
          // spin, because search() visits an instruction once per position.
          const int loop = add({Instruction::split, 0, 0, 0});
          const int bodyStart = here();
          generate(body);
          add({Instruction::jump, 0, loop, 0});
          branch(loop, bodyStart, here(), n.greedy);
          return;
        }
        std::vector<int> splits;
        // Each optional round has its own split, and all of them leave to the common end: "a{1,3}"
        // is 0: a; 1: split 2, 5; 2: a; 3: split 4, 5; 4: a.
        for (int i = n.min; i < n.max; ++i) {
          splits.push_back(add({Instruction::split, 0, 0, 0}));
          program_[splits.back()].x = here();
          generate(body);
        }
        for (int s : splits) branch(s, program_[s].x, here(), n.greedy);
        return;
      }
    }
  }

 private:
  int here() const { return int(program_.size()); }
  // Returns an index rather than a reference, since later additions may reallocate the program.
  int add(Instruction in) {
    program_.push_back(in);
    return here() - 1;
  }
  // A split that prefers `body` (greedy) or `exit` (lazy).
  void branch(int split, int body, int exit, bool greedy) {
    program_[split].x = greedy ? body : exit;
    program_[split].y = greedy ? exit : body;
  }

  std::vector<Instruction>& program_;
  bool ignoreCase_;
};

bool isLineTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

// The threads of one step, in priority order, each with its capture slots;
// an instruction is on the list at most once.
struct ThreadList {
  std::vector<int> pcs;
  // Flat storage: thread i owns slotCount values starting at i * slotCount.
  std::vector<qsizetype> slotValues;
  // An entry equal to generation means visited in this step, so clear() need not reset the whole
  // array.
  std::vector<unsigned> stamp;
  unsigned generation = 1;

  explicit ThreadList(size_t programSize) : stamp(programSize, 0) {}
  void clear() {
    pcs.clear();
    slotValues.clear();
    ++generation;
  }
  // The first arrival wins. Threads are added by priority, so a later path to the same instruction
  // could not give a preferred match.
  bool visit(int pc) {
    if (stamp[size_t(pc)] == generation) return false;
    stamp[size_t(pc)] = generation;
    return true;
  }
};

}  // namespace

MermaidRegex::MermaidRegex(const char* pattern, int options) : ignoreCase_((options & ignoreCase) != 0) {
  PatternParser parser(pattern, classes_);
  const Node root = parser.parse();
  groups_ = parser.groups();
  // Looks through leading concatenations but not into groups or alternatives: "^a|b" is not
  // anchored, as "b" may match anywhere.
  const Node* first = &root;
  while (first->kind == Node::concat && !first->kids.empty()) first = &first->kids.front();
  anchored_ = first->kind == Node::atStart;
  Node whole;
  whole.kind = Node::group;
  whole.capture = 0;
  whole.kids.push_back(root);
  Compiler(program_, ignoreCase_).generate(whole);
  program_.push_back({Instruction::match, 0, 0, 0});
  // Collects the literal characters that begin every match, skipping instructions that consume
  // nothing. It stops at the first split, so "ab*" gives just "a".
  size_t pc = 0;
  while (pc < program_.size() && (program_[pc].op == Instruction::save || program_[pc].op == Instruction::atStart))
    ++pc;
  while (pc < program_.size() && program_[pc].op == Instruction::character) prefix_ += QChar(program_[pc++].ch);
}

bool MermaidRegex::classMatches(int index, char16_t c) const {
  const CharClass& cls = classes_[size_t(index)];
  bool in = false;
  for (const Range& r : cls.ranges) {
    if (c >= r.low && c <= r.high) {
      in = true;
      break;
    }
  }
  return in != cls.negated;
}

bool MermaidRegex::charMatches(const Instruction& in, char16_t c) const {
  switch (in.op) {
    case Instruction::character:
      return (ignoreCase_ ? foldAscii(c) : c) == in.ch;
    case Instruction::anyButLineEnd:
      return !isLineTerminator(c);
    case Instruction::charClass:
    case Instruction::peek:
      // Class ranges stay as written, so when case is ignored a letter is tried in both cases:
      // [a-z] accepts "Q" through "q".
      if (classMatches(in.x, c)) return true;
      if (!ignoreCase_) return false;
      if (c >= u'A' && c <= u'Z') return classMatches(in.x, char16_t(c + 32));
      if (c >= u'a' && c <= u'z') return classMatches(in.x, char16_t(c - 32));
      return false;
    default:
      return false;
  }
}

MermaidRegex::Match MermaidRegex::search(QStringView text, qsizetype from) const {
  Match result;
  result.subject_ = text;
  const qsizetype n = text.size();
  // A start equal to the length is allowed, since an empty match may stand at the end.
  if (from < 0 || from > n || (anchored_ && from != 0)) return result;
  if (!prefix_.isEmpty()) {
    if (anchored_) {
      if (n < prefix_.size()) return result;
      for (qsizetype i = 0; i < prefix_.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((ignoreCase_ ? foldAscii(c) : c) != prefix_[i].unicode()) return result;
      }
    } else {
      // Unicode case folding finds every place that ASCII folding would.
      from = text.indexOf(prefix_, from, ignoreCase_ ? Qt::CaseInsensitive : Qt::CaseSensitive);
      if (from < 0) return result;
    }
  }
  const size_t slotCount = size_t(2 * (groups_ + 1));
  ThreadList current(program_.size());
  ThreadList next(program_.size());
  // The captures of the path being followed; a thread gets its own copy when it is put on a list.
  std::vector<qsizetype> scratch(slotCount, -1);
  bool matched = false;

  // Follows jumps, splits, saves and assertions from `pc` at `pos` and puts
  // the threads that wait for a character (or match) on `list`. Its depth is
  // bounded by the program's length: an instruction is visited once a step.
  auto add = [&](auto& self, ThreadList& list, int pc, qsizetype pos) -> void {
    if (!list.visit(pc)) return;
    const Instruction& in = program_[size_t(pc)];
    switch (in.op) {
      case Instruction::jump:
        self(self, list, in.x, pos);
        return;
      case Instruction::split:
        self(self, list, in.x, pos);
        self(self, list, in.y, pos);
        return;
      case Instruction::save: {
        const qsizetype old = scratch[size_t(in.x)];
        scratch[size_t(in.x)] = pos;
        self(self, list, pc + 1, pos);
        // Restored because the other side of an enclosing split still has to be explored with the
        // old value.
        scratch[size_t(in.x)] = old;
        return;
      }
      case Instruction::atStart:
        if (pos == 0) self(self, list, pc + 1, pos);
        return;
      case Instruction::atEnd:
        if (pos == n) self(self, list, pc + 1, pos);
        return;
      case Instruction::peek:
        // Nothing is consumed, and at the end of the text the look-ahead fails even for a negated
        // class.
        if (pos < n && charMatches(in, text[pos].unicode())) self(self, list, pc + 1, pos);
        return;
      default:
        list.pcs.push_back(pc);
        list.slotValues.insert(list.slotValues.end(), scratch.begin(), scratch.end());
        return;
    }
  };

  for (qsizetype pos = from;; ++pos) {
    // The new start is added after the surviving threads, so it has the lowest priority and the
    // leftmost match wins. After a match no later start is tried.
    if (!matched && (!anchored_ || pos == 0)) {
      std::fill(scratch.begin(), scratch.end(), -1);
      add(add, current, 0, pos);
    }
    if (current.pcs.empty() && (matched || anchored_ || pos >= n)) break;
    next.clear();
    for (size_t i = 0; i < current.pcs.size(); ++i) {
      const Instruction& in = program_[size_t(current.pcs[i])];
      const auto threadSlots = current.slotValues.begin() + qsizetype(i * slotCount);
      if (in.op == Instruction::match) {
        // Not final: threads ahead of this one are already on next and may replace the result,
        // which is how "a+" takes both letters of "aa".
        matched = true;
        result.slots_.assign(threadSlots, threadSlots + qsizetype(slotCount));
        break;  // the threads after this one have a lower priority
      }
      if (pos < n && charMatches(in, text[pos].unicode())) {
        std::copy(threadSlots, threadSlots + qsizetype(slotCount), scratch.begin());
        add(add, next, current.pcs[i] + 1, pos + 1);
      }
    }
    std::swap(current, next);
    // Checked after the step, so that a match ending at the last character is still recorded.
    if (pos >= n) break;
  }
  result.matched_ = matched;
  return result;
}

QString MermaidRegex::replaceAll(QStringView text, const std::function<QString(const Match&)>& replace) const {
  QString out;
  qsizetype copied = 0;
  qsizetype from = 0;
  while (from <= text.size()) {
    const Match m = search(text, from);
    if (!m) break;
    out += text.mid(copied, m.start() - copied);
    out += replace(m);
    copied = m.end();
    // An empty match moves the search on by one, or it would be found again forever. The character
    // stepped over is still copied, because copied stays behind.
    from = m.end() > m.start() ? m.end() : m.end() + 1;
    if (anchored_) break;
  }
  out += text.mid(copied);
  return out;
}

// False for a failed search, a number beyond the pattern's groups, and a group that the matching
// path did not pass through.
bool MermaidRegex::Match::has(int group) const {
  return matched_ && size_t(2 * group + 1) < slots_.size() && slots_[size_t(2 * group)] >= 0 &&
         slots_[size_t(2 * group + 1)] >= 0;
}

// A view into the searched text, which must outlive the match. An unset group gives a null view;
// use has() to tell it from a group that matched nothing.
QStringView MermaidRegex::Match::group(int group) const {
  if (!has(group)) return {};
  return subject_.mid(slots_[size_t(2 * group)], slots_[size_t(2 * group + 1)] - slots_[size_t(2 * group)]);
}

qsizetype MermaidRegex::Match::start(int group) const { return has(group) ? slots_[size_t(2 * group)] : -1; }

qsizetype MermaidRegex::Match::end(int group) const { return has(group) ? slots_[size_t(2 * group + 1)] : -1; }

}  // namespace nolu::mermaid
