/*
 * Turns formula source text into the MathNode list that the layout reads. A recursive-descent
 * parser walks the string once with a single position: parseList collects items up to its
 * terminator, parseAtom reads one item, parseCommand handles a backslash name, and both call back
 * into parseList or parseArg for nested material. Scripts and \limits edit the node last appended,
 * so the list is passed down by reference. Errors travel as a ParseError exception up to run(),
 * which turns them into a message. Depth, node and length limits bound the work on hostile or
 * runaway input.
 */
#include "math/MathNode.h"
#include "math/MathSymbols.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace nolu::math {

namespace {

// Thrown by fail() and caught in run(). A nested parser made by parseSub lets it pass through, so
// its message ends the outer parse too.
struct ParseError {
  QString message;
};

// Good for one run: position, counters and tag are not reset afterwards.
class Parser {
 public:
  Parser(const QString& src, const ParseLimits& limits) : s_(src), limits_(limits) {}

  ParsedFormula run() {
    ParsedFormula out;
    // Checked before parsing starts, so an overlong source costs nothing and produces no nodes.
    if (s_.size() > limits_.maxSourceLength) {
      out.error = QStringLiteral("Formula too long");
      return out;
    }
    try {
      out.list = parseList(EndAt::Eof, true);
      // Copied after the list is complete, so a formula that fails halfway reports no tag.
      out.tag = tag_;
    } catch (const ParseError& e) {
      out.list.clear();
      out.error = e.message;
    }
    return out;
  }

 private:
  // Rest: up to the end of the enclosing group, which it leaves in place.
  enum class EndAt { Eof, Brace, Right, Env, Rest };

  // Being noreturn, it lets functions such as parseDelimiter end in a call to fail() without a
  // return value.
  [[noreturn]] void fail(const QString& message) { throw ParseError{message}; }

  // Nodes should be created here so that they count towards maxNodes. With the default of 4000,
  // the 4001st call fails.
  MathNode make(MathNode::Kind kind) {
    if (++nodes_ > limits_.maxNodes) fail(QStringLiteral("Formula too large"));
    MathNode n;
    n.kind = kind;
    return n;
  }

  // Counts one level of recursion for as long as it lives, which keeps deep nesting from
  // exhausting the call stack. If the constructor throws, the destructor does not run and depth_
  // stays one too high; that has no effect because the exception ends the parse.
  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser) : p(parser) {
      if (++p.depth_ > p.limits_.maxDepth) p.fail(QStringLiteral("Formula nested too deeply"));
    }
    ~DepthGuard() { --p.depth_; }
  };

  bool atEnd() const { return pos_ >= s_.size(); }
  // Gives a null QChar at the end of the input, so callers can compare it with a character without
  // testing atEnd() first.
  QChar peek() const { return atEnd() ? QChar() : s_[pos_]; }

  // Also skips % comments. The inner loop stops on the newline, which the next round then takes as
  // ordinary space.
  void skipSpace() {
    while (!atEnd()) {
      const QChar c = s_[pos_];
      if (c.isSpace()) {
        ++pos_;
      } else if (c == '%') {
        while (!atEnd() && s_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // Must not be called at the end of the input. A surrogate pair is joined into one code point; a
  // surrogate without its partner is returned as it stands.
  char32_t takeCodePoint() {
    const QChar c = s_[pos_++];
    if (c.isHighSurrogate() && !atEnd() && s_[pos_].isLowSurrogate()) return QChar::surrogateToUcs4(c, s_[pos_++]);
    return c.unicode();
  }

  // After a backslash: a run of letters, or one other character.
  QString readCommandName() {
    // Expects pos_ just past the backslash. Letters are limited to ASCII, so a command directly
    // followed by, say, a CJK character ends before it.
    if (atEnd()) fail(QStringLiteral("Lone backslash"));
    const int start = pos_;
    if (s_[pos_].isLetter() && s_[pos_].unicode() < 128) {
      while (!atEnd() && s_[pos_].unicode() < 128 && s_[pos_].isLetter()) ++pos_;
      // A starred form (\operatorname*, \tag*) is its own name.
      if (!atEnd() && s_[pos_] == '*') ++pos_;
    } else {
      ++pos_;
    }
    return s_.mid(start, pos_ - start);
  }

  // {…} as a list, or a single token.
  MathList parseArg() {
    // Unbraced chains such as \sqrt\sqrt\sqrt x recurse through here without entering parseList,
    // so this function needs its own guard. A braced argument therefore costs two levels, one here
    // and one in parseList.
    DepthGuard guard(*this);
    skipSpace();
    if (atEnd()) fail(QStringLiteral("Missing argument"));
    if (peek() == '{') {
      ++pos_;
      return parseList(EndAt::Brace, false);
    }
    // These characters end or attach to something else and cannot start an argument, so x^_ is
    // reported here instead of being read as an atom.
    if (peek() == '}' || peek() == '&' || peek() == '^' || peek() == '_') fail(QStringLiteral("Missing argument"));
    MathList one;
    // One token may be a whole command with its own arguments. In \frac12 the first call takes 1
    // and the second takes 2.
    parseAtom(one);
    return one;
  }

  // Raw text of a {…} argument, nested braces kept.
  QString parseRawArg() {
    skipSpace();
    if (peek() != '{') {
      if (atEnd()) fail(QStringLiteral("Missing argument"));
      QString one;
      one.append(s_[pos_++]);
      // Without a brace the argument is a single UTF-16 unit, taken as it is.
      return one;
    }
    ++pos_;
    int level = 1;
    const int start = pos_;
    while (!atEnd()) {
      const QChar c = s_[pos_];
      // Steps over the escaped character as well, so \} does not close the argument. For {a{b}c}
      // the level goes 1, 2, 1, 0 and the text is a{b}c.
      if (c == '\\' && pos_ + 1 < s_.size()) {
        pos_ += 2;
        continue;
      }
      if (c == '{') ++level;
      if (c == '}' && --level == 0) break;
      ++pos_;
    }
    if (atEnd()) fail(QStringLiteral("Missing }"));
    const QString text = s_.mid(start, pos_ - start);
    ++pos_;
    return text;
  }

  // Returns nullopt when no [ follows; leading space stays consumed in that case. A ] inside
  // braces does not end the argument, because the level must be back at 0.
  std::optional<QString> parseOptionalArg() {
    skipSpace();
    if (peek() != '[') return std::nullopt;
    ++pos_;
    const int start = pos_;
    int level = 0;
    while (!atEnd()) {
      const QChar c = s_[pos_];
      if (c == '{') ++level;
      if (c == '}') --level;
      if (c == ']' && level == 0) break;
      ++pos_;
    }
    if (atEnd()) fail(QStringLiteral("Missing ]"));
    const QString text = s_.mid(start, pos_ - start);
    ++pos_;
    return text;
  }

  // Parses text already cut out of the source with its own position. Depth and node counts are
  // handed in and the node count is taken back, so splitting the text does not get around the
  // limits. Alphabet and array state start fresh.
  MathList parseSub(const QString& text) {
    Parser sub(text, limits_);
    sub.depth_ = depth_;
    sub.nodes_ = nodes_;
    MathList list = sub.parseList(EndAt::Eof, false);
    nodes_ = sub.nodes_;
    return list;
  }

  // Wraps a list for the a, b and nucleus fields, where a null pointer means absent and an empty
  // list means present but blank.
  static std::shared_ptr<MathList> box(MathList list) { return std::make_shared<MathList>(std::move(list)); }

  // Reads the delimiter after \left, \middle, \right and the \big family. A dot gives an empty
  // string, meaning that nothing is drawn on that side. Plain < and > become angle brackets.
  QString parseDelimiter() {
    skipSpace();
    if (atEnd()) fail(QStringLiteral("Missing delimiter"));
    if (peek() == '\\') {
      ++pos_;
      const QString name = readCommandName();
      if (name == ".") return QString();
      if (auto sym = symbolCommand(name)) return QString::fromUcs4(&sym->codePoint, 1);
      fail(QStringLiteral("Bad delimiter \\") + name);
    }
    const char32_t c = takeCodePoint();
    if (c == '.') return QString();
    static const QString allowed = QStringLiteral("()[]|/<>");
    if (c < 128 && allowed.contains(QChar(c))) {
      if (c == '<') return QString(QChar(0x27E8));
      if (c == '>') return QString(QChar(0x27E9));
      return QString(QChar(c));
    }
    fail(QStringLiteral("Bad delimiter"));
  }

  // Accepts a name, a # form, or six bare hex digits: ff0000 is tried as #ff0000 once the plain
  // name has been rejected.
  QColor parseColor() {
    const QString name = parseRawArg().trimmed();
    QColor color;
    if (name.startsWith('#') || QColor::isValidColorName(name))
      color = QColor::fromString(name);
    else if (name.size() == 6 && QColor::isValidColorName('#' + name))
      color = QColor::fromString('#' + name);
    if (!color.isValid()) fail(QStringLiteral("Unknown colour ") + name);
    return color;
  }

  // Returns mu, with 18 mu to the em. "1.5em" gives 1.5 * 18 = 27, while "30em" gives 540 and is
  // clamped to 360. A number without a unit fails, since the empty unit is not in the table.
  double parseDimension(const QString& text) {
    static const QHash<QString, double> units = {{"mu", 1},   {"em", 18},   {"ex", 7.74}, {"pt", 1.8},
                                                 {"px", 1.8}, {"mm", 5.12}, {"cm", 51.2}, {"in", 130}};
    const QString t = text.trimmed();
    int i = 0;
    while (i < t.size() && (t[i].isDigit() || t[i] == '.' || t[i] == '-' || t[i] == '+')) ++i;
    bool ok = false;
    const double number = t.left(i).toDouble(&ok);
    const QString unit = t.mid(i).trimmed();
    if (!ok || !units.contains(unit)) fail(QStringLiteral("Bad dimension ") + t);
    // Nobody means a space wider than a page.
    return std::clamp(number * units.value(unit), -360.0, 360.0);
  }

  // Reads items until the terminator named by end. Brace consumes its closing brace; Right, Env
  // and Rest leave pos_ on the token that stopped them, and the caller must deal with it. The top
  // flag is true just for the outermost list of a formula.
  MathList parseList(EndAt end, bool top) {
    DepthGuard guard(*this);
    MathList list;
    while (true) {
      skipSpace();
      if (atEnd()) {
        // Rest may run out of input because it ends with its parent. If the parent still needed a
        // closing token, its own loop reports that next.
        if (end == EndAt::Eof || end == EndAt::Rest) break;
        fail(end == EndAt::Brace ? QStringLiteral("Missing }") : QStringLiteral("Unclosed group"));
      }
      const QChar c = peek();
      if (c == '}') {
        if (end == EndAt::Rest) break;
        if (end != EndAt::Brace) fail(QStringLiteral("Unexpected }"));
        ++pos_;
        break;
      }
      if (c == '&' || (c == '\\' && s_.mid(pos_, 2) == QStringLiteral("\\\\"))) {
        // Inside an array a cell ends here, and so does a \color or style switch within that cell.
        // Both leave the separator for parseEnvironment to read. A brace group does not qualify,
        // so {a & b} fails.
        if (inArray_ > 0 && (end == EndAt::Env || end == EndAt::Rest)) break;
        if (c == '\\' && top) {  // a line break in a plain formula: ignore
          pos_ += 2;
          continue;
        }
        fail(QStringLiteral("Misplaced alignment"));
      }
      if (c == '\\') {
        // Looks ahead for commands that act on the whole list. If the name is something else, pos_
        // goes back to the backslash and parseAtom reads the command again.
        const int save = pos_;
        ++pos_;
        const QString name = readCommandName();
        if (name == "right" || name == "middle") {
          if (end != EndAt::Right && end != EndAt::Rest) fail(QStringLiteral("Unexpected \\") + name);
          pos_ = save;
          break;
        }
        if (name == "end") {
          if (end != EndAt::Env && end != EndAt::Rest) fail(QStringLiteral("Unexpected \\end"));
          pos_ = save;
          break;
        }
        if (name == "over" || name == "choose" || name == "atop") {
          // What the list holds so far becomes the numerator, and the rest up to the same
          // terminator the denominator. In {a+1 \over 2} the inner call reads 2 and the closing
          // brace, so this call must return at once and not look for that brace again.
          MathList denominator = parseList(end, false);
          MathNode f = make(MathNode::Kind::Fraction);
          f.a = box(std::move(list));
          f.b = box(std::move(denominator));
          // \choose and \atop both drop the fraction bar; \choose also gets parentheses.
          f.flag = name != "over";
          if (name == "choose") f.delims = {"(", ")"};
          // The denominator's parse ate the group's end.
          MathList one;
          one.push_back(std::move(f));
          return one;
        }
        if (name == "tag" || name == "tag*") {
          const QString t = parseRawArg();
          // \tag{1} stores "(1)" and \tag*{1} stores "1". Nothing is added to the list, and a
          // later tag replaces an earlier one.
          tag_ = name == "tag" ? '(' + t + ')' : t;
          continue;
        }
        pos_ = save;
      }
      if (c == '^' || c == '_') {
        ++pos_;
        attachScript(list, c == '^');
        continue;
      }
      if (c == '\'') {
        int primes = 0;
        while (peek() == '\'') {
          ++primes;
          ++pos_;
        }
        MathList sup;
        MathNode p = make(MathNode::Kind::Symbol);
        // A run of primes becomes one symbol, so x'' gets a single U+2033 as its superscript.
        const char32_t cp = primes == 1 ? 0x2032 : primes == 2 ? 0x2033 : 0x2034;
        p.text = QString::fromUcs4(&cp, 1);
        sup.push_back(std::move(p));
        attachScriptList(list, true, std::move(sup));
        continue;
      }
      parseAtom(list);
    }
    return list;
  }

  void attachScript(MathList& list, bool sup) {
    MathList arg = parseArg();
    attachScriptList(list, sup, std::move(arg));
  }

  // Makes the last item the nucleus of a Scripts node, or fills the free slot if it already is
  // one: x_i^2 ends as one node with subscript i and superscript 2. With nothing before it, the
  // script gets an empty nucleus.
  void attachScriptList(MathList& list, bool sup, MathList arg) {
    if (list.empty() || list.back().kind != MathNode::Kind::Scripts) {
      MathNode s = make(MathNode::Kind::Scripts);
      if (!list.empty()) {
        s.nucleus = box(MathList{std::move(list.back())});
        // The node takes its nucleus's class so that spacing treats the scripted item like the
        // bare one. Moving the node leaves cls readable because an enum is copied, but it must be
        // read before pop_back.
        s.cls = list.back().cls;
        list.pop_back();
      } else {
        s.nucleus = box({});
      }
      list.push_back(std::move(s));
    }
    MathNode& s = list.back();
    auto& slot = sup ? s.b : s.a;
    // A non-null slot counts as taken even if its list is empty, so x^{}^2 is an error just like
    // x^2^3.
    if (slot) {
      if (sup && !slot->empty() && slot->front().text.startsWith(QChar(0x2032))) {
        // x'^2: the prime and the superscript share the slot.
        for (auto& n : arg) slot->push_back(std::move(n));
        return;
      }
      fail(sup ? QStringLiteral("Double superscript") : QStringLiteral("Double subscript"));
    }
    slot = box(std::move(arg));
  }

  void addSymbol(MathList& list, char32_t cp, AtomClass cls, bool largeOp = false,
                 LimitsMode limits = LimitsMode::Auto) {
    MathNode n = make(MathNode::Kind::Symbol);
    n.text = QString::fromUcs4(&cp, 1);
    n.cls = cls;
    n.largeOp = largeOp;
    n.limits = limits;
    list.push_back(std::move(n));
  }

  // Appends the next item to list and must not be called at the end of the input. Digits are not
  // gathered into numbers: 12 gives two symbols.
  void parseAtom(MathList& list) {
    const QChar c = peek();
    if (c == '{') {
      ++pos_;
      MathNode g = make(MathNode::Kind::Group);
      g.children = parseList(EndAt::Brace, false);
      list.push_back(std::move(g));
      return;
    }
    if (c == '\\') {
      ++pos_;
      parseCommand(list, readCommandName());
      return;
    }
    if (c == '~') {
      ++pos_;
      MathNode sp = make(MathNode::Kind::Space);
      sp.amount = 6;
      list.push_back(std::move(sp));
      return;
    }
    if (c == '#' || c == '$') fail(QStringLiteral("Unexpected ") + c);
    char32_t cp = takeCodePoint();
    // The class is looked up from the typed character, before - and * are replaced by their math
    // forms and the current alphabet is applied.
    AtomClass cls = classOfChar(cp);
    if (cp == '-') cp = 0x2212;
    if (cp == '*') cp = 0x2217;
    cp = mapAlphabet(cp, alphabet_);
    addSymbol(list, cp, cls);
  }

  void withAlphabet(MathList& list, Alphabet alphabet) {
    // The alphabet acts while characters are read, so it must be set before parseArg. Restoring
    // the saved one lets c in \mathbf{a \mathrm{b} c} be bold again.
    const Alphabet saved = alphabet_;
    alphabet_ = alphabet;
    MathNode g = make(MathNode::Kind::Group);
    g.children = parseArg();
    alphabet_ = saved;
    list.push_back(std::move(g));
  }

  // Called with pos_ just past the name. The symbol, space, operator, alphabet and accent tables
  // are tried first, in that order, so a name found there does not reach the branches below.
  void parseCommand(MathList& list, const QString& name) {
    if (auto sym = symbolCommand(name)) {
      char32_t cp = sym->codePoint;
      // Commands such as Greek letters follow the two bold alphabets; under other alphabets they
      // keep the code point from the table.
      if (alphabet_ == Alphabet::Bold || alphabet_ == Alphabet::BoldItalic) cp = mapAlphabet(cp, alphabet_);
      addSymbol(list, cp, sym->cls, sym->largeOp, sym->limits);
      return;
    }
    if (auto mu = spaceCommand(name)) {
      MathNode sp = make(MathNode::Kind::Space);
      sp.amount = *mu;
      list.push_back(std::move(sp));
      return;
    }
    if (auto limits = namedOperator(name)) {
      MathNode n = make(MathNode::Kind::Symbol);
      n.text = name;
      n.cls = AtomClass::Op;
      n.limits = *limits == LimitsMode::Auto ? LimitsMode::Auto : LimitsMode::NoLimits;
      list.push_back(std::move(n));
      return;
    }
    if (auto alphabet = alphabetCommand(name)) {
      withAlphabet(list, *alphabet);
      return;
    }
    if (auto accent = accentCommand(name)) {
      MathNode a = make(MathNode::Kind::Accent);
      a.text = QString::fromUcs4(&accent->codePoint, 1);
      a.flag = accent->wide;
      a.a = box(parseArg());
      list.push_back(std::move(a));
      return;
    }
    if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac" || name == "binom" ||
        name == "dbinom" || name == "tbinom") {
      MathNode f = make(MathNode::Kind::Fraction);
      // The two calls must stay in this order, since each reads from where the last one stopped.
      f.a = box(parseArg());
      f.b = box(parseArg());
      f.flag = name.endsWith("binom");
      if (f.flag) f.delims = {"(", ")"};
      // The d forms and \cfrac force display style, the t forms text style; \frac and \binom keep
      // -1, which means no forced style.
      if (name.startsWith('d') || name == "cfrac") f.styleIndex = 0;
      if (name.startsWith('t')) f.styleIndex = 1;
      list.push_back(std::move(f));
      return;
    }
    if (name == "sqrt") {
      MathNode r = make(MathNode::Kind::Radical);
      // The degree is cut out as text first because parseList has no terminator for ]. Without
      // brackets, b stays null.
      if (auto degree = parseOptionalArg()) r.b = box(parseSub(*degree));
      r.a = box(parseArg());
      list.push_back(std::move(r));
      return;
    }
    if (name == "left") {
      DepthGuard guard(*this);
      MathNode lr = make(MathNode::Kind::LeftRight);
      lr.cls = AtomClass::Inner;
      lr.delims.push_back(parseDelimiter());
      // A Right list returns with pos_ on \right or \middle and fails on other endings, which is
      // why the loop can step over the backslash unchecked. There is one more delimiter than
      // segments: \left( a \middle| b \right) gives three delimiters and two groups.
      MathList body = parseList(EndAt::Right, false);
      while (true) {
        ++pos_;  // the backslash
        const QString which = readCommandName();
        lr.delims.push_back(parseDelimiter());
        if (which == "right") break;
        // \middle: its delimiter separates the segments.
        MathNode seg = make(MathNode::Kind::Group);
        seg.children = std::move(body);
        lr.children.push_back(std::move(seg));
        body = parseList(EndAt::Right, false);
      }
      MathNode seg = make(MathNode::Kind::Group);
      seg.children = std::move(body);
      lr.children.push_back(std::move(seg));
      list.push_back(std::move(lr));
      return;
    }
    // The first number is the size stored in amount; the second is the side: 0 ordinary, 1
    // opening, 2 closing, 3 relation.
    static const QHash<QString, std::pair<double, int>> bigs = {
        {"big", {1.2, 0}},  {"Big", {1.8, 0}},  {"bigg", {2.4, 0}},  {"Bigg", {3.0, 0}},
        {"bigl", {1.2, 1}}, {"Bigl", {1.8, 1}}, {"biggl", {2.4, 1}}, {"Biggl", {3.0, 1}},
        {"bigr", {1.2, 2}}, {"Bigr", {1.8, 2}}, {"biggr", {2.4, 2}}, {"Biggr", {3.0, 2}},
        {"bigm", {1.2, 3}}, {"Bigm", {1.8, 3}}, {"biggm", {2.4, 3}}, {"Biggm", {3.0, 3}},
    };
    if (auto it = bigs.constFind(name); it != bigs.constEnd()) {
      const QString d = parseDelimiter();
      MathNode n = make(MathNode::Kind::Symbol);
      n.text = d;
      n.amount = it->first;
      const int side = it->second;
      n.cls = side == 1 ? AtomClass::Open : side == 2 ? AtomClass::Close : side == 3 ? AtomClass::Rel : AtomClass::Ord;
      // \big. has no glyph to draw, so it becomes an empty group in place of a symbol without
      // text.
      if (d.isEmpty()) n.kind = MathNode::Kind::Group;
      list.push_back(std::move(n));
      return;
    }
    if (name == "limits" || name == "nolimits") {
      // Changes an operator that is already in the list. In \sum_a\limits^b the last item is a
      // Scripts node, so the search goes on to its nucleus.
      MathNode* target = list.empty() ? nullptr : &list.back();
      if (target && target->kind == MathNode::Kind::Scripts && target->nucleus && !target->nucleus->empty())
        target = &target->nucleus->back();
      if (!target || target->cls != AtomClass::Op) fail(QStringLiteral("\\limits without an operator"));
      target->limits = name == "limits" ? LimitsMode::Limits : LimitsMode::NoLimits;
      return;
    }
    if (name == "operatorname" || name == "operatorname*") {
      MathNode n = make(MathNode::Kind::Symbol);
      n.text = plainText(parseRawArg());
      n.cls = AtomClass::Op;
      n.limits = name.endsWith('*') ? LimitsMode::Auto : LimitsMode::NoLimits;
      list.push_back(std::move(n));
      return;
    }
    if (name == "text" || name == "textrm" || name == "mbox" || name == "textit" || name == "textbf" ||
        name == "textsf" || name == "texttt" || name == "textnormal" || name == "hbox") {
      MathNode t = make(MathNode::Kind::Text);
      t.text = plainText(parseRawArg());
      list.push_back(std::move(t));
      return;
    }
    // The Rest list stops in front of the enclosing terminator, which the outer parseList then
    // meets and handles itself. The style commands below rely on the same behaviour.
    if (name == "color") {
      MathNode col = make(MathNode::Kind::Color);
      col.color = parseColor();
      // Colours the rest of the current group.
      col.children = parseList(EndAt::Rest, false);
      list.push_back(std::move(col));
      return;
    }
    if (name == "textcolor") {
      MathNode col = make(MathNode::Kind::Color);
      col.color = parseColor();
      col.children = parseArg();
      list.push_back(std::move(col));
      return;
    }
    if (name == "displaystyle" || name == "textstyle" || name == "scriptstyle" || name == "scriptscriptstyle") {
      MathNode st = make(MathNode::Kind::Style);
      st.styleIndex = name == "displaystyle" ? 0 : name == "textstyle" ? 1 : name == "scriptstyle" ? 2 : 3;
      st.children = parseList(EndAt::Rest, false);
      list.push_back(std::move(st));
      return;
    }
    if (name == "overset" || name == "underset" || name == "stackrel") {
      MathNode o = make(MathNode::Kind::OverUnder);
      // The source gives the script first and the base second, hence b before a.
      o.b = box(parseArg());
      o.a = box(parseArg());
      o.flag = name == "underset";
      // \stackrel makes a relation whatever its base; the other two take the class of a base that
      // is a single item, and are ordinary otherwise.
      o.cls = name == "stackrel" ? AtomClass::Rel : classOfList(*o.a);
      list.push_back(std::move(o));
      return;
    }
    if (name == "overbrace" || name == "underbrace" || name == "overbracket" || name == "underbracket") {
      MathNode o = make(MathNode::Kind::OverUnder);
      const char32_t cp = name == "overbrace"     ? 0x23DE
                          : name == "underbrace"  ? 0x23DF
                          : name == "overbracket" ? 0x23B4
                                                  : 0x23B5;
      o.text = QString::fromUcs4(&cp, 1);
      o.flag = name.startsWith("under");
      o.a = box(parseArg());
      o.limits = LimitsMode::Limits;
      list.push_back(std::move(o));
      return;
    }
    if (name == "overline" || name == "underline") {
      MathNode r = make(MathNode::Kind::Rule);
      r.flag = name == "underline";
      r.a = box(parseArg());
      list.push_back(std::move(r));
      return;
    }
    if (name == "not") {
      MathNode n = make(MathNode::Kind::Not);
      n.cls = AtomClass::Rel;
      n.a = box(parseArg());
      list.push_back(std::move(n));
      return;
    }
    if (name == "cancel" || name == "bcancel" || name == "xcancel" || name == "boxed") {
      MathNode n = make(MathNode::Kind::Cancel);
      // \boxed shares this kind with the strikes, so the command name is kept to tell them apart.
      n.text = name;
      n.a = box(parseArg());
      list.push_back(std::move(n));
      return;
    }
    static const QHash<QString, AtomClass> classes = {
        {"mathord", AtomClass::Ord},     {"mathop", AtomClass::Op},       {"mathbin", AtomClass::Bin},
        {"mathrel", AtomClass::Rel},     {"mathopen", AtomClass::Open},   {"mathclose", AtomClass::Close},
        {"mathpunct", AtomClass::Punct}, {"mathinner", AtomClass::Inner},
    };
    if (auto it = classes.constFind(name); it != classes.constEnd()) {
      MathNode g = make(MathNode::Kind::Group);
      g.cls = *it;
      g.children = parseArg();
      list.push_back(std::move(g));
      return;
    }
    if (name == "hspace" || name == "hspace*" || name == "kern" || name == "mkern" || name == "hskip" ||
        name == "mskip" || name == "mspace") {
      MathNode sp = make(MathNode::Kind::Space);
      skipSpace();
      QString dim;
      if (peek() == '{') {
        dim = parseRawArg();
      } else {  // \kern3mu: up to the unit's end
        const int start = pos_;
        while (!atEnd() && (s_[pos_].isDigit() || s_[pos_] == '.' || s_[pos_] == '-')) ++pos_;
        // Stops as soon as a unit is complete, so text directly after it is left alone: \kern3mux
        // reads 3m, then 3mu, and leaves x for the next atom.
        while (!atEnd() && s_[pos_].isLetter() && pos_ - start < 12) {
          ++pos_;
          const QString unit = s_.mid(start, pos_ - start);
          if (unit.endsWith("mu") || unit.endsWith("em") || unit.endsWith("pt") || unit.endsWith("ex")) break;
        }
        dim = s_.mid(start, pos_ - start);
      }
      sp.amount = parseDimension(dim);
      list.push_back(std::move(sp));
      return;
    }
    if (name == "phantom" || name == "hphantom" || name == "vphantom") {
      MathNode g = make(MathNode::Kind::Color);
      g.color = Qt::transparent;
      g.children = parseArg();
      list.push_back(std::move(g));
      return;
    }
    if (name == "pmod" || name == "bmod" || name == "mod") {
      if (name == "bmod") {
        MathNode n = make(MathNode::Kind::Symbol);
        n.text = QStringLiteral("mod");
        n.cls = AtomClass::Bin;
        list.push_back(std::move(n));
        return;
      }
      // \pmod{n} expands to an 8 mu space, an opening parenthesis, mod, a 6 mu space, the argument
      // and a closing parenthesis. \mod starts with 18 mu and has no parentheses, while \bmod
      // above is a single binary operator and takes no argument.
      MathNode sp = make(MathNode::Kind::Space);
      sp.amount = name == "pmod" ? 8 : 18;
      list.push_back(std::move(sp));
      if (name == "pmod") addSymbol(list, '(', AtomClass::Open);
      MathNode n = make(MathNode::Kind::Symbol);
      n.text = QStringLiteral("mod");
      list.push_back(std::move(n));
      MathNode gap = make(MathNode::Kind::Space);
      gap.amount = 6;
      list.push_back(std::move(gap));
      MathNode arg = make(MathNode::Kind::Group);
      arg.children = parseArg();
      list.push_back(std::move(arg));
      if (name == "pmod") addSymbol(list, ')', AtomClass::Close);
      return;
    }
    if (name == "begin") {
      parseEnvironment(list);
      return;
    }
    // parseList handles line breaks itself, so this is reached when one stands where an argument
    // is expected, as in x^\\.
    if (name == "\\") fail(QStringLiteral("Misplaced \\\\"));
    fail(QStringLiteral("Unknown command \\") + name);
  }

  static AtomClass classOfList(const MathList& list) { return list.size() == 1 ? list.front().cls : AtomClass::Ord; }

  // Text arguments keep their characters; escaped braces and spaces become
  // themselves and other commands stay visible as written.
  static QString plainText(const QString& raw) {
    // For example, a\_b{c} gives a_bc: the escape yields its character and the bare braces vanish.
    QString out;
    out.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
      const QChar c = raw[i];
      if (c == '\\' && i + 1 < raw.size() && QStringLiteral("{}$%&#_ ").contains(raw[i + 1])) {
        out += raw[++i];
      } else if (c == '{' || c == '}') {
        continue;
      } else if (c == '~') {
        // A tie becomes a no-break space.
        out += QChar(0xA0);
      } else {
        out += c;
      }
    }
    return out;
  }

  // Runs after \begin and reads through the matching \end. The table holds the accepted names with
  // their outer delimiters; an empty string means none on that side.
  void parseEnvironment(MathList& list) {
    DepthGuard guard(*this);
    const QString env = parseRawArg().trimmed();
    static const QHash<QString, std::pair<QString, QString>> matrixDelims = {
        {"matrix", {"", ""}},
        {"smallmatrix", {"", ""}},
        {"pmatrix", {"(", ")"}},
        {"bmatrix", {"[", "]"}},
        {"Bmatrix", {"{", "}"}},
        {"vmatrix", {"|", "|"}},
        {"Vmatrix", {"\u2016", "\u2016"}},
        {"cases", {"{", ""}},
        {"dcases", {"{", ""}},
        {"rcases", {"", "}"}},
        {"aligned", {"", ""}},
        {"align", {"", ""}},
        {"align*", {"", ""}},
        {"alignedat", {"", ""}},
        {"alignat", {"", ""}},
        {"alignat*", {"", ""}},
        {"gathered", {"", ""}},
        {"gather", {"", ""}},
        {"gather*", {"", ""}},
        {"split", {"", ""}},
        {"array", {"", ""}},
        {"subarray", {"", ""}},
        {"multline", {"", ""}},
        {"multline*", {"", ""}},
        {"flalign", {"", ""}},
        {"flalign*", {"", ""}},
        {"equation", {"", ""}},
        {"equation*", {"", ""}},
        {"eqnarray", {"", ""}},
        {"eqnarray*", {"", ""}},
    };
    auto it = matrixDelims.constFind(env);
    if (it == matrixDelims.constEnd()) fail(QStringLiteral("Unknown environment ") + env);
    QString columns;
    if (env == "array" || env == "subarray") columns = parseRawArg();
    // The column count of these environments is read and dropped, so it does not show up in the
    // first cell.
    if (env.startsWith("alignat") || env == "alignedat") parseRawArg();
    // A column count left behind "aligned" by the display rewrite of
    // alignat is not content.
    if (env == "aligned") {
      // Only a braced number is skipped, such as {2}; otherwise pos_ returns to where it was and
      // the text is read as content.
      const int save = pos_;
      skipSpace();
      static const QRegularExpression count(QStringLiteral("^\\{\\s*\\d+\\s*\\}"));
      const auto m = count.match(QStringView(s_).mid(pos_));
      pos_ = m.hasMatch() ? pos_ + static_cast<int>(m.capturedLength()) : save;
    }
    if (env.startsWith("equation")) {
      // An equation has no cells, so its body becomes a plain group and inArray_ is not raised.
      MathNode g = make(MathNode::Kind::Group);
      g.children = parseList(EndAt::Env, false);
      expectEnd(env);
      list.push_back(std::move(g));
      return;
    }
    MathNode arr = make(MathNode::Kind::Array);
    // Column alignment: r/l pairs for the align family, l for cases, c else.
    if (env.startsWith("align") || env == "split" || env.startsWith("flalign") || env.startsWith("eqnarray"))
      columns = QStringLiteral("rl");
    else if (env.endsWith("cases"))
      columns = QStringLiteral("ll");
    else if (columns.isEmpty())
      columns = QStringLiteral("c");
    arr.text = columns;
    arr.delims = {it->first, it->second};
    // 0 is display style, 2 script and 1 text, which is what plain matrices, cases and array get.
    arr.styleIndex = (env == "dcases" || env.startsWith("align") || env == "split" || env.startsWith("gather") ||
                      env.startsWith("multline") || env.startsWith("flalign") || env.startsWith("eqnarray"))
                         ? 0
                     : env == "smallmatrix" || env == "subarray" ? 2
                                                                 : 1;
    arr.flag = env.startsWith("align") || env == "split" || env.startsWith("flalign") ||
               env.startsWith("eqnarray");  // r/l pairs repeat
    // A count and not a flag, since a matrix may hold another one and leaving the inner one must
    // not end the outer one's cells.
    ++inArray_;
    std::vector<MathList> row;
    while (true) {
      MathList cell = parseList(EndAt::Env, false);
      row.push_back(std::move(cell));
      if (s_.mid(pos_, 1) == "&") {
        ++pos_;
        continue;
      }
      if (s_.mid(pos_, 2) == QStringLiteral("\\\\")) {
        pos_ += 2;
        parseOptionalArg();  // \\[4pt]: extra row space, ignored
        arr.rows.push_back(std::move(row));
        // A moved-from vector has no guaranteed content; clearing it makes the next row start
        // empty.
        row.clear();
        // Empty cells create no nodes, so the node limit does not bound the rows and they need a
        // cap of their own.
        if (arr.rows.size() > 1000) fail(QStringLiteral("Formula too large"));
        skipSpace();
        while (s_.mid(pos_, 6) == QStringLiteral("\\hline")) {
          pos_ += 6;
          skipSpace();
        }
        continue;
      }
      break;  // \end
    }
    --inArray_;
    // A trailing \\ leaves one empty cell behind: not a row.
    if (!(row.size() == 1 && row.front().empty())) arr.rows.push_back(std::move(row));
    expectEnd(env);
    list.push_back(std::move(arr));
  }

  void expectEnd(const QString& env) {
    if (s_.mid(pos_, 4) != QStringLiteral("\\end")) fail(QStringLiteral("Missing \\end"));
    pos_ += 4;
    const QString closing = parseRawArg().trimmed();
    if (closing != env) fail(QStringLiteral("\\begin{%1} ended by \\end{%2}").arg(env, closing));
  }

  // Held by reference, so the source string must outlive the parser.
  const QString& s_;
  ParseLimits limits_;
  // Index of the next unread UTF-16 unit.
  int pos_ = 0;
  int depth_ = 0;
  // Running total of nodes made; it does not go down when a node is discarded.
  int nodes_ = 0;
  int inArray_ = 0;
  Alphabet alphabet_ = Alphabet::Default;
  QString tag_;
};

}  // namespace

ParsedFormula parseMath(const QString& source, const ParseLimits& limits) { return Parser(source, limits).run(); }

}  // namespace nolu::math
