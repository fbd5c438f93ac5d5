/*
 * Turns the text of one placeholder into inline nodes. `InlinePass::parse` sets up an
 * `InlineParser`, whose scan appends nodes to a flat list linked by index; closing brackets and
 * the emphasis pass then relink those nodes into containers. The finished parser lives on inside
 * `ParsedInlines`, which reads it as an `MdNode` tree, as calls to a sink, or as plain text when a
 * tree budget runs out. Parsers of one document share an `InlineDocumentState` with references,
 * footnote numbers and spare memory, so placeholders have to be parsed in document order for
 * footnotes to be numbered in reading order. Text without any trigger character can skip the
 * parser through `plainText` and `buildPlainInto`.
 */
#include "InlineParser.h"

#include <QVarLengthArray>
#include <array>
#include <new>
#include <optional>

#include "LinkSyntax.h"
#include "MarkdownText.h"

// Inlines follow the CommonMark reference algorithm: one left-to-right scan
// that emits text, code, autolinks, raw HTML and delimiter runs, with a
// bracket stack for links and the delimiter-stack pass for emphasis. Every
// look-ahead either stops at a bounded distance or uses an index that only
// moves forward, so one paragraph costs linear time.
namespace nolu::markdown {

// The extension syntaxes' trigger characters and the characters that end a
// plain run, worked out once per document rather than per paragraph.
struct InlineTriggers {
  QString all;
  std::vector<QString> perSyntax;  // in the order of the syntaxes
  std::array<bool, 128> special{};
  std::array<bool, 128> extension{};      // ASCII triggers of the syntaxes
  std::array<quint32, 128> syntaxesOf{};  // of an ASCII trigger: bit k for syntax k (the first 32)
  bool extensionBeyondAscii = false;

  // Bit k can only be kept for the first 32 syntaxes, as the mask is a `quint32`: the third syntax
  // sets 1 << 2 = 4 for each of its ASCII triggers. Later syntaxes still appear in `perSyntax` and
  // `extension`, and `parseOne` asks their trigger strings instead.
  explicit InlineTriggers(const MarkdownParserOptions& options) {
    for (const auto& syntax : options.extensions.inlineSyntaxes) {
      perSyntax.push_back(syntax->triggers());
      all += perSyntax.back();
      for (QChar c : perSyntax.back())
        if (c.unicode() < 128 && perSyntax.size() <= 32)
          syntaxesOf[c.unicode()] |= quint32(1) << (perSyntax.size() - 1);
    }
    // Extension triggers must also end a plain run, or the scan would run past the place where a
    // syntax could match.
    for (QChar c : all) {
      if (c.unicode() < 128)
        special[c.unicode()] = extension[c.unicode()] = true;
      else
        extensionBeyondAscii = true;
    }
    for (char c : QByteArrayLiteral("\n\\`*_[]!<&"))
      if (c) special[static_cast<unsigned char>(c)] = true;
    // Without GFM a tilde stays an ordinary character and does not interrupt a plain run.
    if (options.gfm) special['~'] = true;
  }
};

// Literal autolinks in a run: `onText` gets each non-empty piece of text
// between them, `onLink` each "a" node, in order.
template <class OnText, class OnLink>
void forEachAutolinkPiece(QStringView text, OnText&& onText, OnLink&& onLink);

// A text run as `flushText` makes it, into a sink: autolinked outside links.
void emitTextRun(InlineSink& sink, QStringView text, int depth, bool autolinks) {
  // An empty run makes no node, so the sink hears nothing of it.
  if (text.isEmpty()) return;
  if (!autolinks) {
    sink.inlineText(text);
    return;
  }
  forEachAutolinkPiece(
      text, [&](QStringView t) { sink.inlineText(t); },
      [&](MdNode&& a) {
        // The link goes to the sink already cut to the depth bound, since it brings a child of its
        // own.
        limitTreeDepth(a, depth);
        sink.inlineNode(a, depth);
      });
}

// An inline parser's node. Small and free of allocations: a hostile
// paragraph makes one per character. Text is a slice of the subject unless
// `owned` names a string of its own; links, footnote references and
// prebuilt nodes keep their data aside (`extra`).
enum class InlineNodeType {
  Root,
  Text,
  Softbreak,
  Hardbreak,
  Code,
  Emph,
  Strong,
  Strike,
  Link,
  Image,
  Html,
  Prebuilt,
  FootnoteRef
};

// The links between nodes are indices into the parser's node list, -1 for none, so they survive
// the list growing. `owned` is an index into `owned_`; `extra` is one into `links_` or, for a
// prebuilt node, into `prebuilt_`. `start` and `length` give the text only while `owned` is
// negative.
struct InlineNode {
  InlineNodeType type = InlineNodeType::Text;
  int parent = -1, first = -1, last = -1, prev = -1, next = -1;
  int owned = -1;
  int extra = -1;
  qsizetype start = 0;
  qsizetype length = 0;
};

// Node 0 is the root, and the scan appends to it alone; containers come about later, when a
// closing bracket or a closing delimiter run takes over the siblings between itself and its
// opener. Nodes that are unlinked stay in the list unused, so an index once given out keeps its
// meaning.
class InlineParser final : public InlineSubject {
  friend struct InlineParserRelease;
  using IT = InlineNodeType;
  using INode = InlineNode;

  // Also holds a footnote reference: `dest` is then the footnote's number and `title` the count of
  // this reference, empty for the first one.
  struct ILink {
    QString dest;
    QString title;
    bool hasTitle = false;
  };

  // One run of `*`, `_` or `~` that may open or close. `numdelims` shrinks as characters are used
  // up, while `origdelims` keeps the length first scanned, which the multiple-of-three test needs.
  // `prev` and `next` chain the runs still in play; a run taken out of the chain keeps its place
  // in `delims_`, so indices held elsewhere stay right.
  struct Delim {
    QChar cc;
    int numdelims = 0;
    int origdelims = 0;
    int node = -1;
    int prev = -1, next = -1;
    bool canOpen = false, canClose = false;
    bool removed = false;
  };

  // An opening "[" or "![" not yet closed. `previousDelimiter` is the last delimiter run before
  // it, the bottom for the emphasis pass over its content. `bracketAfter` tells that another
  // bracket opened later, so the text between the brackets cannot serve as a reference label.
  struct Bracket {
    int node = -1;
    int previousDelimiter = -1;
    qsizetype index = 0;  // offset just after the opening bracket
    bool image = false;
    bool active = true;
    bool bracketAfter = false;
  };

 public:
  InlineParser(QStringView subject, InlineDocumentState& state, const MarkdownParserOptions& options,
               const InlineTriggers& triggers);
  ~InlineParser() override;

  // Run once, before any of the reading methods. Emphasis outside links is paired only at the end,
  // because a bracket closing later may still take runs into a link, where they must not pair with
  // runs outside.
  void parse() {
    while (pos_ < subject_.size()) parseOne();
    processEmphasis(-1);
  }

  // InlineSubject
  QStringView text() const override { return subject_; }
  // Remembers the last search of each needle as where it began and what it found. The answer still
  // holds for a later start that has not passed the find: a search from 4 that found 20 answers
  // for 10 at once, but 21 needs a new search. A search that found nothing answers every later
  // start, so a row of unclosed openers costs one search and not one each.
  qsizetype nextIndexOf(const QString& needle, qsizetype from, bool caseInsensitive) const override {
    // Keyed by the needle itself (shared, not copied): a syntax asks for the
    // same needle once per trigger character. The first few needles are
    // kept in a short list, any further ones by hash.
    std::pair<qsizetype, qsizetype>* last = nullptr;
    for (int i = 0; i < listedSearches_ && !last; ++i)
      if (searches_[i].caseInsensitive == caseInsensitive && searches_[i].needle == needle) last = &searches_[i].last;
    if (!last && listedSearches_ < kListedSearches) {
      // A new needle while the list has room: its slot is claimed here and filled by the search
      // below.
      Search& added = searches_[listedSearches_++];
      added.needle = needle;
      added.caseInsensitive = caseInsensitive;
      last = &added.last;
    } else if (last) {
      // Known, but when the remembered find lies before `from` control falls through, and the new
      // search overwrites the entry.
      const auto [searchedFrom, found] = *last;
      if (searchedFrom <= from && (found < 0 || found >= from)) return found;
    } else {
      auto& cache = searchCache_[caseInsensitive ? 1 : 0];
      auto it = cache.find(needle);
      if (it != cache.end()) {
        const auto [searchedFrom, found] = it.value();
        if (searchedFrom <= from && (found < 0 || found >= from)) return found;
      }
      // Makes the entry when the needle is new. The pointer is used before anything else is
      // inserted, so it cannot go stale.
      last = &cache[needle];
    }
    const qsizetype found = subject_.indexOf(needle, from, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    *last = {from, found};
    return found;
  }

 private:
  // Past the end this gives the null character, which equals none of the characters compared with
  // it here, so look-ahead needs no bounds test of its own. `p` must not be negative.
  QChar peek(qsizetype p) const { return p < subject_.size() ? subject_[p] : QChar(); }

  // A node whose text is its own string (none when empty).
  int newNode(IT type, QString text = {}) {
    INode n;
    n.type = type;
    if (!text.isEmpty()) {
      n.owned = int(owned_.size());
      owned_.push_back(std::move(text));
    }
    nodes_.push_back(n);
    return int(nodes_.size()) - 1;
  }

  // A node whose text is `length` characters of the subject at `start`.
  int newSlice(IT type, qsizetype start, qsizetype length) {
    INode n;
    n.type = type;
    n.start = start;
    n.length = length;
    nodes_.push_back(n);
    return int(nodes_.size()) - 1;
  }

  // The view stays good only as long as the owned string behind it is not changed; a slice views
  // the subject itself.
  QStringView textOf(const INode& n) const {
    return n.owned >= 0 ? QStringView(owned_[size_t(n.owned)]) : subject_.mid(n.start, n.length);
  }

  // Takes characters off the end. That suits openers as well as closers, since a delimiter run
  // repeats one character and it does not matter which of them go.
  void chopText(INode& n, qsizetype count) {
    if (n.owned >= 0)
      owned_[size_t(n.owned)].chop(count);
    else
      n.length = std::max<qsizetype>(0, n.length - count);
  }

  // The node is not attached yet; the caller decides where it goes. Its data sits in `links_` at
  // the index kept in `extra`.
  int newLink(IT type, QString dest, QString title = {}, bool hasTitle = false) {
    const int n = newNode(type);
    nodes_[size_t(n)].extra = int(links_.size());
    links_.push_back({std::move(dest), std::move(title), hasTitle});
    return n;
  }

  // The child must not be linked anywhere, as its old neighbours are not patched here. Both
  // references hold because nothing is added to `nodes_` in between.
  void appendChild(int parent, int child) {
    INode& p = nodes_[size_t(parent)];
    INode& c = nodes_[size_t(child)];
    c.parent = parent;
    c.prev = p.last;
    c.next = -1;
    if (p.last >= 0)
      nodes_[size_t(p.last)].next = child;
    else
      p.first = child;
    p.last = child;
  }

  int append(IT type, QString text = {}) {
    const int n = newNode(type, std::move(text));
    appendChild(0, n);
    return n;
  }

  // Brackets and delimiter runs are referred to by node and stay separate
  // (`separate`); other text joins the text node before it, so that a run of
  // escapes or entities costs one node, not one per character.
  int appendSlice(qsizetype start, qsizetype length, bool separate = false) {
    const int last = nodes_[0].last;
    // Indices grow with time, so a last node above `lastSeparate_` was made after the latest
    // bracket or delimiter run and may be extended. A separate node must keep its exact text,
    // because `chopText` and `unlink` act on the whole of it later.
    if (!separate && last > lastSeparate_ && nodes_[size_t(last)].type == IT::Text) {
      INode& n = nodes_[size_t(last)];
      // A slice that starts where the node ends only lengthens it, with no copy: start 3 and
      // length 4 take up a slice at 7.
      if (n.owned < 0 && n.start + n.length == start) {
        n.length += length;
        return last;
      }
      // A gap means the text no longer matches the subject, so it moves to a string. In "a\*b" the
      // "a" covers offset 0 and the "*" comes from offset 2; the node then owns "a*", and the "b"
      // is appended to that.
      if (n.owned < 0) {
        n.owned = int(owned_.size());
        owned_.push_back(subject_.mid(n.start, n.length).toString());
      }
      owned_[size_t(n.owned)] += subject_.mid(start, length);
      return last;
    }
    const int n = newSlice(IT::Text, start, length);
    appendChild(0, n);
    if (separate) lastSeparate_ = n;
    return n;
  }

  // Text that is not in the subject as it stands (a decoded reference).
  void appendDecoded(QString text) {
    const int last = nodes_[0].last;
    if (last > lastSeparate_ && nodes_[size_t(last)].type == IT::Text) {
      INode& n = nodes_[size_t(last)];
      // Decoded text has no place in the subject, so the slice before it has to become a string
      // even when the two are adjacent.
      if (n.owned < 0) {
        n.owned = int(owned_.size());
        owned_.push_back(subject_.mid(n.start, n.length).toString());
      }
      owned_[size_t(n.owned)] += text;
      return;
    }
    append(IT::Text, std::move(text));
  }

  // Patches the neighbours, or the parent's `first` and `last` at the ends. The node keeps its own
  // children, so a whole subtree moves with it. On a node that is not linked anywhere this changes
  // nothing, which `insertAfter` relies on for new nodes.
  void unlink(int n) {
    INode& x = nodes_[size_t(n)];
    if (x.prev >= 0)
      nodes_[size_t(x.prev)].next = x.next;
    else if (x.parent >= 0)
      nodes_[size_t(x.parent)].first = x.next;
    if (x.next >= 0)
      nodes_[size_t(x.next)].prev = x.prev;
    else if (x.parent >= 0)
      nodes_[size_t(x.parent)].last = x.prev;
    x.parent = x.prev = x.next = -1;
  }

  // `n` gets the parent of the anchor, and becomes that parent's last child when the anchor was.
  void insertAfter(int anchor, int n) {
    unlink(n);
    INode& a = nodes_[size_t(anchor)];
    INode& x = nodes_[size_t(n)];
    x.parent = a.parent;
    x.prev = anchor;
    x.next = a.next;
    if (a.next >= 0)
      nodes_[size_t(a.next)].prev = n;
    else if (a.parent >= 0)
      nodes_[size_t(a.parent)].last = n;
    a.next = n;
  }

  // Moves the siblings strictly between `from` and `to` (or to the end when
  // `to` is -1) into `container`.
  void moveBetween(int from, int to, int container) {
    int cur = nodes_[size_t(from)].next;
    while (cur >= 0 && cur != to) {
      // Read before `unlink`, which clears it.
      const int next = nodes_[size_t(cur)].next;
      unlink(cur);
      appendChild(container, cur);
      cur = next;
    }
  }

  // ASCII is answered by table. Other characters are looked up in the joined trigger string, and
  // only if some syntax has such a trigger at all.
  bool isExtensionTrigger(QChar c) const {
    const char16_t u = c.unicode();
    if (u < 128) return triggers_.extension[u];
    return triggers_.extensionBeyondAscii && extTriggers_.contains(c);
  }

  // Reads one piece of the subject at `pos_` and moves `pos_` on by at least one, which is what
  // ends the loop in `parse`. Extension syntaxes are asked first, in their order, so they may
  // claim a character that has a built-in meaning; when none matches, the built-in handling
  // follows as if there were no extension.
  void parseOne() {
    const QChar c = subject_[pos_];
    if (isExtensionTrigger(c)) {
      const auto& syntaxes = options_.extensions.inlineSyntaxes;
      for (size_t k = 0; k < syntaxes.size(); ++k) {
        const bool triggered = c.unicode() < 128 && k < 32 ? (triggers_.syntaxesOf[c.unicode()] >> k) & 1
                                                           : triggers_.perSyntax[k].contains(c);
        if (!triggered) continue;
        const auto& syntax = syntaxes[k];
        auto m = syntax->match(*this, pos_);
        // A match of no length is passed over, since taking it would leave the scan where it is
        // for good.
        if (!m || m->length <= 0) continue;
        for (MdNode& n : m->nodes) {
          // Each node of the match gets a list entry of its own, with the node itself kept in
          // `prebuilt_`. A match without nodes still uses up its text.
          const int idx = append(IT::Prebuilt);
          nodes_[size_t(idx)].extra = int(prebuilt_.size());
          prebuilt_.push_back(std::move(n));
        }
        pos_ += m->length;
        return;
      }
    }
    switch (c.unicode()) {
      case u'\n':
        handleNewline();
        return;
      case u'\\':
        handleBackslash();
        return;
      case u'`':
        handleBackticks();
        return;
      case u'*':
      case u'_':
        handleDelim(c);
        return;
      case u'~':
        if (options_.gfm) {
          handleDelim(c);
          return;
        }
        break;
      case u'[':
        ++pos_;
        addBracket(appendSlice(pos_ - 1, 1, true), pos_, false);
        return;
      case u'!':
        // "![" becomes one node, so that both characters vanish together when the image is made. A
        // "!" before anything else is plain text.
        if (peek(pos_ + 1) == u'[') {
          pos_ += 2;
          addBracket(appendSlice(pos_ - 2, 2, true), pos_, true);
        } else {
          appendSlice(pos_++, 1);
        }
        return;
      case u']':
        handleCloseBracket();
        return;
      case u'<':
        // Both leave `pos_` alone when they fail, so the second starts from the same "<", and that
        // "<" becomes text when neither matches.
        if (handleAutolink() || handleHtmlTag()) return;
        appendSlice(pos_++, 1);
        return;
      case u'&': {
        QString decoded;
        const qsizetype n = decodeEntityAt(subject_, pos_, decoded);
        if (n > 0) {
          pos_ += n;
          appendDecoded(std::move(decoded));  // never part of a delimiter run
        } else {
          appendSlice(pos_++, 1);
        }
        return;
      }
      default:
        break;
    }
    // A run of ordinary characters.
    qsizetype end = pos_ + 1;
    // The first character was taken without a test. It may be a trigger that no syntax matched,
    // and it has to be used up all the same.
    while (end < subject_.size()) {
      const char16_t u = subject_[end].unicode();
      if (u < 128 ? special_[u] : isExtensionTrigger(QChar(u))) break;
      ++end;
    }
    appendSlice(pos_, end - pos_);
    pos_ = end;
  }

  // Two or more blanks before the line end make a hard break, fewer a soft one; the blanks go
  // either way. For "foo  " the last but one character is a blank, so the break is hard and `keep`
  // falls to 3, which cuts two characters. Blanks at the start of the next line are skipped too.
  // Text made of blanks alone is left as an empty node, which makes no output.
  void handleNewline() {
    ++pos_;
    const int last = nodes_[0].last;
    if (last >= 0 && nodes_[size_t(last)].type == IT::Text && textOf(nodes_[size_t(last)]).endsWith(u' ')) {
      INode& node = nodes_[size_t(last)];
      const QStringView t = textOf(node);
      const bool hard = t.size() >= 2 && t[t.size() - 2] == u' ';
      qsizetype keep = t.size();
      while (keep > 0 && t[keep - 1] == u' ') --keep;
      chopText(node, t.size() - keep);
      append(hard ? IT::Hardbreak : IT::Softbreak);
    } else {
      append(IT::Softbreak);
    }
    while (pos_ < subject_.size() && subject_[pos_] == u' ') ++pos_;
  }

  // An escaped line end is a hard break, and an escaped punctuation character stands for itself
  // without the backslash. Before anything else, or at the end of the text, the backslash is
  // literal and the next character is scanned as usual.
  void handleBackslash() {
    ++pos_;
    if (peek(pos_) == u'\n') {
      ++pos_;
      append(IT::Hardbreak);
      while (pos_ < subject_.size() && subject_[pos_] == u' ') ++pos_;
    } else if (pos_ < subject_.size() && isAsciiPunctuation(subject_[pos_].unicode())) {
      appendSlice(pos_++, 1);
    } else {
      appendSlice(pos_ - 1, 1);
    }
  }

  struct RunList;
  // The runs of `length` backticks; with `make`, made when there are none.
  RunList* runsOfLength(qsizetype length, bool make) {
    // Lengths 1 to 4 have a fixed place, so a list always comes back for them, though it may be
    // empty; null is possible only for longer runs.
    if (length <= kShortRuns) return &shortRuns_[std::size_t(length - 1)];
    auto it = runsByLength_.find(int(length));
    if (it != runsByLength_.end()) return &it.value();
    return make ? &runsByLength_[int(length)] : nullptr;
  }

  // Start offsets of the backtick runs of each length, found once.
  void indexBacktickRuns() {
    // Goes through the whole subject once, left to right, so each list of starts is in ascending
    // order. `handleBackticks` needs that for its forward-moving cursor.
    backticksIndexed_ = true;
    for (qsizetype i = 0; i < subject_.size();) {
      if (subject_[i] != u'`') {
        ++i;
        continue;
      }
      qsizetype j = i;
      while (j < subject_.size() && subject_[j] == u'`') ++j;
      runsOfLength(std::min<qsizetype>(j - i, 1 << 20), true)->starts.push_back(i);
      i = j;
    }
  }

  void handleBackticks() {
    const qsizetype start = pos_;
    qsizetype after = pos_;
    while (after < subject_.size() && subject_[after] == u'`') ++after;
    const int n = int(after - start);
    // Left until the first backtick that the scan meets, so text without code spans does not pay
    // for it.
    if (!backticksIndexed_) indexBacktickRuns();
    qsizetype closer = -1;
    // The cursor skips runs that begin before the end of this opener and never goes back, as the
    // scan does not either. In "``a`b``" the runs of two start at 0 and 5; 0 is skipped, 5 closes,
    // and the content is "a`b" from offset 2, three characters long.
    if (RunList* found = runsOfLength(n, false)) {
      RunList& runs = *found;
      while (runs.cursor < runs.starts.size() && runs.starts[runs.cursor] < after) ++runs.cursor;
      if (runs.cursor < runs.starts.size()) closer = runs.starts[runs.cursor];
    }
    // With no run of equal length ahead, the whole run is text. It is not tried again as a shorter
    // opener.
    if (closer < 0) {
      pos_ = after;
      appendSlice(start, n);
      return;
    }
    QString content = subject_.mid(after, closer - after).toString();
    content.replace(u'\n', u' ');
    // One blank comes off each side, which lets content begin or end with a backtick: " `` " gives
    // "``". Content of blanks alone is kept whole.
    if (content.size() >= 2 && content.startsWith(u' ') && content.endsWith(u' ')) {
      bool allSpace = true;
      for (QChar ch : content) allSpace = allSpace && ch == u' ';
      if (!allSpace) content = content.mid(1, content.size() - 2);
    }
    append(IT::Code, content);
    pos_ = closer + n;
  }

  // Decides from the characters on both sides whether a run can open, close, both or neither. In
  // "a_b_c" the first "_" has a letter on each side, so it is flanking both ways and, without
  // punctuation beside it, can do neither: words with underscores stay text. The same run written
  // with "*" could do both, since the stricter rule is for "_" alone.
  void handleDelim(QChar cc) {
    const qsizetype start = pos_;
    qsizetype end = pos_;
    while (end < subject_.size() && subject_[end] == cc) ++end;
    const int numdelims = int(end - start);
    const char32_t before = codePointBefore(subject_, start);
    const char32_t after = codePointAt(subject_, end);
    const bool afterWs = isUnicodeWhitespace(after), beforeWs = isUnicodeWhitespace(before);
    const bool afterP = isPunctuationCodePoint(after), beforeP = isPunctuationCodePoint(before);
    const bool leftFlanking = !afterWs && (!afterP || beforeWs || beforeP);
    const bool rightFlanking = !beforeWs && (!beforeP || afterWs || afterP);
    bool canOpen, canClose;
    if (cc == u'_') {
      canOpen = leftFlanking && (!rightFlanking || beforeP);
      canClose = rightFlanking && (!leftFlanking || afterP);
    } else {
      canOpen = leftFlanking;
      canClose = rightFlanking;
    }
    pos_ = end;
    // Three or more tildes are never a strike. They are added as ordinary text, which may join the
    // text before.
    if (cc == u'~' && numdelims > 2) {
      appendSlice(start, numdelims);
      return;
    }
    const int node = appendSlice(start, numdelims, true);
    // The node stays separate, but a run that can do nothing gets no entry in the chain.
    if (!canOpen && !canClose) return;
    Delim d;
    d.cc = cc;
    d.numdelims = d.origdelims = numdelims;
    d.node = node;
    d.prev = lastDelim_;
    d.canOpen = canOpen;
    d.canClose = canClose;
    delims_.push_back(d);
    const int idx = int(delims_.size()) - 1;
    if (lastDelim_ >= 0) delims_[size_t(lastDelim_)].next = idx;
    lastDelim_ = idx;
  }

  // Takes the run out of the chain only. Its entry in `delims_` stays, so the indices that
  // brackets and loops hold do not shift.
  void removeDelim(int d) {
    Delim& x = delims_[size_t(d)];
    if (x.prev >= 0) delims_[size_t(x.prev)].next = x.next;
    if (x.next >= 0)
      delims_[size_t(x.next)].prev = x.prev;
    else
      lastDelim_ = x.prev;
    x.removed = true;
  }

  static int charIndex(QChar c) { return c == u'*' ? 0 : c == u'_' ? 1 : 2; }

  // Pairs the runs above `stackBottom` (-1 for all) and clears them from the chain. It walks
  // closers from left to right, and each looks back for the nearest opener that fits. Runs at or
  // below the bottom are not touched: they stand before the bracket being closed, and may still
  // pair with something after it.
  void processEmphasis(int stackBottom) {
    // No delimiter run above the bottom (most paragraphs): nothing to pair.
    if (lastDelim_ == stackBottom) return;
    // The floor of the search back, kept per kind of closer: 3 characters times 2 (can it also
    // open) times 3 (length modulo 3) makes 18. A "_" run of 4 that can open as well uses 1 * 6 +
    // 3 + 1 = 10.
    std::array<int, 18> openersBottom;
    openersBottom.fill(stackBottom);
    int closer = lastDelim_ == stackBottom ? -1 : lastDelim_;
    while (closer >= 0 && delims_[size_t(closer)].prev != stackBottom) closer = delims_[size_t(closer)].prev;
    while (closer >= 0) {
      Delim& cl = delims_[size_t(closer)];
      if (!cl.canClose) {
        closer = cl.next;
        continue;
      }
      const int bottomIndex = charIndex(cl.cc) * 6 + (cl.canOpen ? 3 : 0) + cl.origdelims % 3;
      int opener = cl.prev;
      bool found = false;
      while (opener >= 0 && opener != stackBottom && opener != openersBottom[size_t(bottomIndex)]) {
        const Delim& op = delims_[size_t(opener)];
        // Runs that could both open and close must not add up to a multiple of three, unless the
        // closer's length is one itself. In "*foo**bar*" the middle run can do both, and 1 + 2 =
        // 3, so it does not close the first "*"; the last "*" passes over it in turn and pairs
        // with the first.
        const bool oddMatch =
            (cl.canOpen || op.canClose) && cl.origdelims % 3 != 0 && (op.origdelims + cl.origdelims) % 3 == 0;
        // Strikes pair only at equal lengths, so "~~a~" stays text.
        const bool strikeMismatch = cl.cc == u'~' && op.numdelims != cl.numdelims;
        if (op.cc == cl.cc && op.canOpen && !oddMatch && !strikeMismatch) {
          found = true;
          break;
        }
        opener = op.prev;
      }
      const int oldCloser = closer;
      if (!found) {
        closer = cl.next;
        // Nothing before this closer fits its kind, so later closers of the same kind stop here
        // instead of walking the same runs again. This keeps the pass from growing with the square
        // of the number of runs.
        openersBottom[size_t(bottomIndex)] = delims_[size_t(oldCloser)].prev;
        // A run that cannot open has no use left once it failed to close. One that can stays, as
        // it may serve a later closer.
        if (!delims_[size_t(oldCloser)].canOpen) removeDelim(oldCloser);
        continue;
      }
      Delim& op = delims_[size_t(opener)];
      // Two characters make strong emphasis when both sides still have two, otherwise one makes
      // plain emphasis; a strike uses up its whole run. "***a***" goes through twice: the first
      // time 2 of 3 are used for an inner "strong", the second time the 1 left over for an "em"
      // around it.
      const int use = cl.cc == u'~' ? cl.numdelims : (cl.numdelims >= 2 && op.numdelims >= 2 ? 2 : 1);
      const int openerNode = op.node, closerNode = cl.node;
      op.numdelims -= use;
      cl.numdelims -= use;
      chopText(nodes_[size_t(openerNode)], use);
      chopText(nodes_[size_t(closerNode)], use);
      const IT type = cl.cc == u'~' ? IT::Strike : (use == 1 ? IT::Emph : IT::Strong);
      const int emph = newNode(type);
      // The content moves first and the container then takes its place right after the opener.
      // What is left of the opener and the closer therefore stays outside and can form the next
      // layer.
      moveBetween(openerNode, closerNode, emph);
      insertAfter(openerNode, emph);
      // Delimiters between opener and closer are gone.
      int between = delims_[size_t(closer)].prev;
      while (between >= 0 && between != opener) {
        const int prev = delims_[size_t(between)].prev;
        removeDelim(between);
        between = prev;
      }
      // A run that is used up disappears as node and as entry. One with characters left stays in
      // play, and a closer with some left is tried again by the next turn of the loop.
      if (delims_[size_t(opener)].numdelims == 0) {
        unlink(openerNode);
        removeDelim(opener);
      }
      if (delims_[size_t(closer)].numdelims == 0) {
        unlink(closerNode);
        const int next = delims_[size_t(closer)].next;
        removeDelim(closer);
        closer = next;
      }
    }
    while (lastDelim_ >= 0 && lastDelim_ != stackBottom) removeDelim(lastDelim_);
  }

  void addBracket(int node, qsizetype index, bool image) {
    // Only the innermost open bracket needs the mark; those further out got theirs when the next
    // one opened.
    if (!brackets_.empty()) brackets_.back().bracketAfter = true;
    Bracket b;
    b.node = node;
    // Taken before any run inside the brackets is scanned, so that only runs from inside lie above
    // it.
    b.previousDelimiter = lastDelim_;
    b.index = index;
    b.image = image;
    brackets_.push_back(b);
  }

  // The limit must not stay above the size of the stack, or a bracket opened later in the same
  // place would count as inactive. With a limit of 2, popping from two brackets to one lowers it
  // to 1, and the next bracket, at index 1, is active.
  void popBracket() {
    brackets_.pop_back();
    deactivatedBelow_ = std::min(deactivatedBelow_, brackets_.size());
  }

  // Once a link is made, "[" brackets around it can no longer become links, since links do not
  // nest. One limit says so for all of them at once, without a walk through the stack. Image
  // openers are exempt, as an image description may hold a link.
  bool bracketActive(size_t i) const { return brackets_[i].active && (brackets_[i].image || i >= deactivatedBelow_); }

  // Tries what the innermost bracket can become, in this order: footnote reference, inline link
  // with "(", then a reference by label. The first that matches takes over the nodes since the
  // opener. If none does, the opener is dropped from the stack and both brackets remain as text.
  void handleCloseBracket() {
    ++pos_;
    const qsizetype startpos = pos_;
    if (brackets_.empty()) {
      appendSlice(startpos - 1, 1);
      return;
    }
    const size_t openerIndex = brackets_.size() - 1;
    if (!bracketActive(openerIndex)) {
      appendSlice(startpos - 1, 1);
      popBracket();
      return;
    }
    // A copy, because the entry is popped before the last use of it below.
    const Bracket opener = brackets_.back();
    QString dest, title;
    bool hasTitle = false, matched = false;

    // GFM footnote reference: "[^label]" with a definition.
    if (options_.gfm && !opener.image && peek(opener.index) == u'^' && state_.references) {
      // `opener.index` is the offset of "^". For "[^note]" at the start of the text it is 1 and
      // `startpos` is 7, so four characters from offset 2 make the label.
      const QString label = normalizeLinkLabel(subject_.mid(opener.index + 1, startpos - 1 - opener.index - 1));
      InlineDocumentState::Footnote* footnote = label.isEmpty() ? nullptr : state_.footnote(label);
      // Before "(" or "[" the brackets are left to the link forms below.
      if (footnote && peek(pos_) != u'(' && peek(pos_) != u'[') {
        // The number is given at the first reference, from the length of the order list, so
        // footnotes count up in the order they are first mentioned and not in the order of their
        // definitions.
        if (footnote->number == 0) {
          state_.footnoteOrder.push_back(label);
          footnote->number = int(state_.footnoteOrder.size());
        }
        const int number = footnote->number;
        const int refCount = ++footnote->refCount;
        const int n =
            newLink(IT::FootnoteRef, QString::number(number), refCount > 1 ? QString::number(refCount) : QString());
        // The order matters: the reference goes in first, so that everything after it, the label's
        // nodes, can be moved away to a node that hangs nowhere.
        insertAfter(opener.node, n);
        moveBetween(n, -1, newNode(IT::Root));  // drop the label text
        unlink(opener.node);
        // Clears the runs of the dropped label from the chain, so that none of them pairs with a
        // run outside.
        processEmphasis(opener.previousDelimiter);
        popBracket();
        return;
      }
    }

    const qsizetype savepos = pos_;
    if (peek(pos_) == u'(') {
      ++pos_;
      skipSpacesAndOneNewline(subject_, pos_);
      if (parseLinkDestination(subject_, pos_, dest)) {
        const qsizetype beforeTitle = pos_;
        skipSpacesAndOneNewline(subject_, pos_);
        // A title counts only with white space between it and the destination.
        if (pos_ != beforeTitle) hasTitle = parseLinkTitle(subject_, pos_, title);
        if (!hasTitle) pos_ = std::max(pos_, beforeTitle);
        skipSpacesAndOneNewline(subject_, pos_);
        if (peek(pos_) == u')') {
          ++pos_;
          matched = true;
        }
      }
      // The failed attempt is undone in full, so that "[a](b" can still be a reference to "a"
      // followed by plain text.
      if (!matched) {
        pos_ = savepos;
        hasTitle = false;
        title.clear();
      }
    }
    if (!matched && state_.references) {
      const qsizetype beforeLabel = pos_;
      const qsizetype n = parseLinkLabel(subject_, pos_);
      QString refLabel;
      // A label of its own follows, and `n` includes its two brackets: "[foo][bar]" gives n = 5
      // and the label "bar".
      if (n > 2) {
        refLabel = subject_.mid(beforeLabel + 1, n - 2).toString();
      } else if (!opener.bracketAfter) {
        refLabel = subject_.mid(opener.index, startpos - 1 - opener.index).toString();
      }
      if (n == 0) {
        pos_ = savepos;
      } else {
        // Kept only if the label is found; otherwise the position goes back and the second pair of
        // brackets is scanned afresh.
        pos_ = beforeLabel + n;
      }
      if (!refLabel.isEmpty()) {
        auto it = state_.references->find(normalizeLinkLabel(refLabel));
        if (it != state_.references->end()) {
          dest = it->destination;
          title = it->title;
          hasTitle = it->hasTitle;
          matched = true;
        }
      }
      if (!matched) pos_ = savepos;
    }
    if (!matched) {
      // The node of the opener stays in the tree as text; only its chance to make a link is gone.
      popBracket();
      pos_ = startpos;
      appendSlice(startpos - 1, 1);
      return;
    }
    const int link = newLink(opener.image ? IT::Image : IT::Link, dest, title, hasTitle);
    moveBetween(opener.node, -1, link);
    appendChild(0, link);
    // Emphasis inside is settled now, and runs from before the bracket are below the bottom. In
    // "*a [b*](c)" the inner "*" therefore finds no opener and stays text within the link, while
    // the outer one stays in the chain.
    processEmphasis(opener.previousDelimiter);
    unlink(opener.node);
    popBracket();
    // In "[a [b](c) d](e)" one bracket is left after the inner link, so the limit becomes 1 and
    // the outer bracket at index 0 is off: its "]" will be text. Images do not set this, so a link
    // may hold an image.
    if (!opener.image) deactivatedBelow_ = brackets_.size();
  }

  // Tries an address with a scheme, then a mail address, and changes `pos_` only on success.
  bool handleAutolink() {
    // <scheme:...>
    qsizetype i = pos_ + 1;
    qsizetype schemeEnd = i;
    if (schemeEnd < subject_.size() && subject_[schemeEnd].isLetter() && subject_[schemeEnd].unicode() < 128) {
      ++schemeEnd;
      // A scheme has 2 to 32 characters. The loop may take a 33rd, which is how a longer name is
      // noticed and refused without reading it to its end.
      while (schemeEnd < subject_.size() && schemeEnd - i <= 32) {
        const QChar c = subject_[schemeEnd];
        if (c.unicode() < 128 && (c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-'))
          ++schemeEnd;
        else
          break;
      }
      const qsizetype schemeLen = schemeEnd - i;
      if (schemeLen >= 2 && schemeLen <= 32 && peek(schemeEnd) == u':') {
        qsizetype j = schemeEnd + 1;
        while (j < subject_.size()) {
          const QChar c = subject_[j];
          // A blank, a control character or another "<" ends the try, as the address must run up
          // to its ">" without a break.
          if (c == u'>' || c == u'<' || c.unicode() <= 0x20) break;
          ++j;
        }
        if (peek(j) == u'>') {
          const int link = newLink(IT::Link, subject_.mid(i, j - i).toString());
          appendChild(0, link);
          // The shown text is the same stretch that the destination was made of, as a slice and
          // without escapes or references being read in it.
          appendChild(link, newSlice(IT::Text, i, j - i));
          pos_ = j + 1;
          return true;
        }
      }
    }
    // <user@host>
    qsizetype j = i;
    auto localChar = [](QChar c) {
      return c.unicode() < 128 && (c.isLetterOrNumber() || QStringLiteral(".!#$%&'*+/=?^_`{|}~-").contains(c));
    };
    while (j < subject_.size() && localChar(subject_[j])) ++j;
    if (j == i || peek(j) != u'@') return false;
    ++j;
    const qsizetype domainStart = j;
    int labelLen = 0;
    bool ok = true;
    // The domain is checked label by label. `labelLen` counts the characters since the last dot: a
    // label must not be empty, begin or end with a hyphen, or grow past 63. Such faults only clear
    // `ok`, while a character that no domain can hold ends the try at once.
    while (j < subject_.size() && subject_[j] != u'>') {
      const QChar c = subject_[j];
      if (c.unicode() < 128 && c.isLetterOrNumber()) {
        if (++labelLen > 63) ok = false;
      } else if (c == u'-') {
        if (labelLen == 0) ok = false;
        ++labelLen;
      } else if (c == u'.') {
        if (labelLen == 0 || subject_[j - 1] == u'-') ok = false;
        labelLen = 0;
      } else {
        return false;
      }
      ++j;
    }
    // The last label has no dot after it that would test it, so it is tested here.
    if (!ok || j == domainStart || peek(j) != u'>' || labelLen == 0 || subject_[j - 1] == u'-') return false;
    const int link = newLink(IT::Link, QStringLiteral("mailto:") + subject_.mid(i, j - i).toString());
    appendChild(0, link);
    appendChild(link, newSlice(IT::Text, i, j - i));
    pos_ = j + 1;
    return true;
  }

  // None of these three tests accepts the null character that `peek` gives past the end, so loops
  // over them stop there.
  static bool isTagNameStart(QChar c) { return c.unicode() < 128 && c.isLetter(); }
  static bool isTagNameChar(QChar c) { return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-'); }
  static bool isHtmlSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

  // Finds the end of a comment, processing instruction, CDATA section, declaration, closing tag or
  // opening tag, told apart by how it begins. The ends that can be far away are looked up with
  // `nextIndexOf`, so many unclosed openers share one search. When nothing fits, `pos_` is
  // unchanged and the caller writes the "<" as text.
  bool handleHtmlTag() {
    const qsizetype start = pos_;
    qsizetype end = -1;
    if (subject_.mid(start).startsWith(u"<!--")) {
      // Two short forms that are complete comments. They need their own test because the search
      // for "-->" starts after the four characters "<!--" and would miss an end that overlaps
      // them.
      if (subject_.mid(start).startsWith(u"<!-->")) {
        end = start + 5;
      } else if (subject_.mid(start).startsWith(u"<!--->")) {
        end = start + 6;
      } else {
        const qsizetype close = nextIndexOf(QStringLiteral("-->"), start + 4, false);
        if (close >= 0) end = close + 3;
      }
    } else if (subject_.mid(start).startsWith(u"<?")) {
      const qsizetype close = nextIndexOf(QStringLiteral("?>"), start + 2, false);
      if (close >= 0) end = close + 2;
    } else if (subject_.mid(start).startsWith(u"<![CDATA[")) {
      const qsizetype close = nextIndexOf(QStringLiteral("]]>"), start + 9, false);
      if (close >= 0) end = close + 3;
    } else if (subject_.mid(start).startsWith(u"<!") && isTagNameStart(peek(start + 2))) {
      const qsizetype close = nextIndexOf(QStringLiteral(">"), start + 2, false);
      if (close >= 0) end = close + 1;
    } else if (peek(start + 1) == u'/') {
      // A closing tag takes a name and white space, but no attributes.
      qsizetype i = start + 2;
      if (!isTagNameStart(peek(i))) return false;
      while (isTagNameChar(peek(i))) ++i;
      while (isHtmlSpace(peek(i))) ++i;
      if (peek(i) == u'>') end = i + 1;
    } else {
      end = openTagEnd(start);
    }
    if (end < 0) return false;
    // Kept as a slice exactly as written; line ends, backslashes and references inside are not
    // interpreted.
    appendChild(0, newSlice(IT::Html, start, end - start));
    pos_ = end;
    return true;
  }

  // The offset just after the ">" of the opening tag at `start`, or -1 when the text there is no
  // valid tag. Each turn of the loop reads one attribute, or the end of the tag.
  qsizetype openTagEnd(qsizetype start) {
    qsizetype i = start + 1;
    if (!isTagNameStart(peek(i))) return -1;
    while (isTagNameChar(peek(i))) ++i;
    for (;;) {
      const qsizetype beforeSpace = i;
      while (isHtmlSpace(peek(i))) ++i;
      const QChar c = peek(i);
      if (c == u'>') return i + 1;
      if (c == u'/' && peek(i + 1) == u'>') return i + 2;
      if (i == beforeSpace) return -1;  // attributes need white space before them
      if (!(c.unicode() < 128 && (c.isLetter() || c == u'_' || c == u':'))) return -1;
      ++i;
      while (i < subject_.size()) {
        const QChar a = subject_[i];
        if (a.unicode() < 128 && (a.isLetterOrNumber() || a == u'_' || a == u'.' || a == u':' || a == u'-'))
          ++i;
        else
          break;
      }
      qsizetype afterName = i;
      while (isHtmlSpace(peek(i))) ++i;
      if (peek(i) != u'=') {
        // An attribute without a value. Going back to the end of its name lets the next turn see
        // the white space again, which it requires before another attribute: without this `<a b
        // c>` would be refused at "c".
        i = afterName;
        continue;
      }
      ++i;
      while (isHtmlSpace(peek(i))) ++i;
      const QChar q = peek(i);
      if (q == u'"' || q == u'\'') {
        // A quoted value may hold anything but its own quote, ">" and line ends included.
        const qsizetype close = nextIndexOf(QString(q), i + 1, false);
        if (close < 0) return -1;
        i = close + 1;
      } else {
        const qsizetype valueStart = i;
        while (i < subject_.size()) {
          const QChar v = subject_[i];
          if (v.unicode() <= 0x20 || v == u'"' || v == u'\'' || v == u'=' || v == u'<' || v == u'>' || v == u'`') break;
          ++i;
        }
        // An unquoted value needs at least one character.
        if (i == valueStart) return -1;
      }
    }
  }

 public:
  // The element tree of the parsed nodes, depth first and without recursion
  // (emphasis may nest deep). With a budget it is counted as the tree counts
  // it: a level that reaches the end of the budget keeps the rest as one
  // node of text, shaped as the tree keeps such a rest.
  std::vector<MdNode> build(TreeBudget* budget, int depth) {
    // One open level of the tree. A level collects its nodes in `out` and hands them to `target`
    // when it is finished.
    struct Frame {
      int parent;      // whose children are built here
      MdNode* target;  // receives them when done; null for the top level
      std::vector<MdNode> out;
      int depth;  // of the nodes built here
      bool inLink;
      int cursor;  // the next child to build
    };
    std::vector<MdNode> result;
    std::vector<Frame> stack;
    stack.push_back({0, nullptr, {}, depth, false, nodes_[0].first});
    QString pending;
    while (!stack.empty()) {
      Frame& f = stack.back();
      int c = f.cursor;
      pending.clear();
      // Neighbouring text nodes and soft breaks become one string first, so that an address split
      // over several nodes is still seen whole by the autolinks.
      for (; c >= 0 && isTextRun(nodes_[size_t(c)].type); c = nodes_[size_t(c)].next) appendRunText(c, pending);
      f.cursor = c;
      bool folded = false;
      if (!pending.isEmpty()) {
        const std::size_t before = f.out.size();
        flushText(pending, f.inLink, f.out);
        if (budget) folded = !takeBuilt(*budget, f.out, before, f.depth, c, f.inLink);
      }
      // Something is left and nothing may be built any more: the rest of this level becomes one
      // node.
      if (!folded && c >= 0 && budget && budget->left <= 0) {
        keepRest(*budget, f.out, f.out.size(), f.depth, c, f.inLink);
        folded = true;
      }
      if (folded || c < 0) {
        Frame done = std::move(stack.back());
        stack.pop_back();
        (done.target ? done.target->children : result) = std::move(done.out);
        continue;
      }
      // Moved on before a child level is pushed, because the push may move the frames and leave
      // `f` dangling.
      f.cursor = nodes_[size_t(c)].next;
      if (nodes_[size_t(c)].type == IT::Root) continue;
      const bool container = isContainer(nodes_[size_t(c)].type);
      MdNode node = makeNode(c);
      // Without a budget nothing is counted, and neither the depth nor the number of nodes is
      // limited.
      if (!budget) {
        f.out.push_back(std::move(node));
      } else if (!container) {
        limitTreeDepth(node, f.depth);
        budget->take(node, f.depth);
        f.out.push_back(std::move(node));
        continue;
      } else {
        // The container counts as one node here; its children are counted when their own level is
        // built.
        --budget->left;
        if (f.depth >= kMaxTreeDepth && producesNodes(c)) {
          // The tree's depth bound: the subtree as its text.
          QString raw;
          appendSubtreeText(c, 0, true, nullptr, raw);
          node.children.push_back(MdNode::textNode(std::move(raw)));
          if (budget->left > 0) --budget->left;
          f.out.push_back(std::move(node));
          continue;
        }
        f.out.push_back(std::move(node));
      }
      if (!container) continue;
      const int childDepth = f.depth + 1;
      const bool inLink = f.inLink || nodes_[size_t(c)].type == IT::Link;
      // Stays valid while the child level is open: a parent's `out` does not grow until the child
      // is done, and moving a frame moves the vector without moving its elements.
      MdNode* target = &f.out.back();
      stack.push_back({c, target, {}, childDepth, inLink, nodes_[size_t(c)].first});
    }
    return result;
  }

  // The nodes of `build` (no level cut short) into a sink; see
  // ParsedInlines::buildInto.
  bool buildInto(InlineSink& sink, int depth, int left) {
    // Decided before the first call to the sink and before any prebuilt node is moved out, so
    // after false the caller can still use `build`.
    if (!fitsWithin(depth, left)) return false;
    // Counts each stretch of text and soft breaks once, at its first node: text, soft break, text
    // and an emphasis make 2. It is a hint, as autolinks may split a stretch into more.
    std::size_t top = 0;
    for (int c = nodes_[0].first; c >= 0; c = nodes_[size_t(c)].next)
      if (!isTextRun(nodes_[size_t(c)].type) || nodes_[size_t(c)].prev < 0 ||
          !isTextRun(nodes_[size_t(nodes_[size_t(c)].prev)].type))
        ++top;
    sink.expectInline(top);
    struct Frame {
      int cursor;
      int depth;
      bool inLink;
      // False for the outermost level alone, so that `closeInline` is called once for each
      // `openInline`.
      bool opened;
    };
    // Open containers: a few in any real paragraph, kept on the stack.
    QVarLengthArray<Frame, 16> stack;
    stack.push_back({nodes_[0].first, depth, false, false});
    QString pending;
    while (!stack.empty()) {
      Frame& f = stack.back();
      int c = f.cursor;
      if (c >= 0 && isTextRun(nodes_[size_t(c)].type)) {
        const INode& run = nodes_[size_t(c)];
        if (run.type == IT::Text && (run.next < 0 || !isTextRun(nodes_[size_t(run.next)].type))) {
          // One run, as most are: read in place.
          emitText(sink, textOf(run), f.depth, f.inLink);
          c = run.next;
        } else {
          pending.clear();
          for (; c >= 0 && isTextRun(nodes_[size_t(c)].type); c = nodes_[size_t(c)].next) appendRunText(c, pending);
          emitText(sink, pending, f.depth, f.inLink);
        }
      }
      if (c < 0) {
        const bool opened = f.opened;
        stack.pop_back();
        if (opened) sink.closeInline();
        continue;
      }
      const INode& n = nodes_[size_t(c)];
      f.cursor = n.next;
      if (isContainer(n.type)) {
        // Put together before the push, which may move the frames and with them `f`.
        const Frame child{n.first, f.depth + 1, f.inLink || n.type == IT::Link, true};
        openContainer(sink, c);
        stack.push_back(child);
        continue;
      }
      MdNode node = makeNode(c);
      // A node without children cannot reach below its own depth, so it needs no cut.
      if (!node.children.empty()) limitTreeDepth(node, f.depth);
      sink.inlineNode(node, f.depth);
    }
    return true;
  }

  // Whether the content makes fewer than `left` nodes and no container at
  // the depth bound: then `build` cuts no level short, and a sink can take
  // it node by node. Only what a sink takes as `build` would make it: a
  // link holds text alone, and no prebuilt node is plain text (which the
  // next text would join).
  bool fitsWithin(int depth, int left) const {
    // An upper bound and not a count: it may turn down content that would just fit, but does not
    // let through content that would not. Text of 10 characters adds 12, a footnote reference 3
    // for "sup", "a" and the number.
    qint64 bound = 0;
    QVarLengthArray<std::pair<int, int>, 16> stack;
    stack.append(std::make_pair(nodes_[0].first, depth));
    while (!stack.isEmpty()) {
      auto [c, level] = stack.back();
      stack.removeLast();
      for (; c >= 0; c = nodes_[size_t(c)].next) {
        const INode& n = nodes_[size_t(c)];
        switch (n.type) {
          case IT::Text:
            // Autolinks make at most three nodes of every five characters.
            bound += 2 + textOf(n).size();
            break;
          case IT::Softbreak:
          case IT::Code:
            bound += 2;
            break;
          case IT::FootnoteRef:
            bound += 3;
            break;
          case IT::Hardbreak:
          case IT::Html:
          case IT::Image:
            bound += 1;
            break;
          case IT::Prebuilt: {
            const MdNode& p = prebuilt_[size_t(n.extra)];
            // `build` would join the following text to such a node, while a sink would get two
            // separate pieces.
            if (p.kind == MdNode::Kind::Text) return false;
            bound += subtreeSize(p);
            break;
          }
          case IT::Emph:
          case IT::Strong:
          case IT::Strike:
          case IT::Link:
            if (level >= kMaxTreeDepth) return false;
            // `openContainer` compares the link's whole text with its destination, and can do that
            // only if the children are text.
            if (n.type == IT::Link)
              for (int k = n.first; k >= 0; k = nodes_[size_t(k)].next)
                if (!isTextRun(nodes_[size_t(k)].type)) return false;
            bound += 1;
            // The order of visits does not matter for a sum, so children may wait until this level
            // is through.
            stack.append(std::make_pair(n.first, level + 1));
            break;
          default:
            return false;
        }
        // Stops at the limit, so that a long paragraph is not measured further than needed.
        if (bound >= left) return false;
      }
    }
    return true;
  }

  // Counts the node itself and everything below it, with a stack of its own because prebuilt nodes
  // may nest deep.
  static qint64 subtreeSize(const MdNode& node) {
    qint64 size = 0;
    std::vector<const MdNode*> stack{&node};
    while (!stack.empty()) {
      const MdNode* n = stack.back();
      stack.pop_back();
      ++size;
      for (const MdNode& c : n->children) stack.push_back(&c);
    }
    return size;
  }

  void emitText(InlineSink& sink, QStringView text, int depth, bool inLink) const {
    emitTextRun(sink, text, depth, options_.gfm && !inLink);
  }

  void openContainer(InlineSink& sink, int c) const {
    using C = InlineSink::Container;
    const INode& n = nodes_[size_t(c)];
    switch (n.type) {
      case IT::Emph:
        sink.openInline(C::emphasis, nullptr, nullptr);
        return;
      case IT::Strong:
        sink.openInline(C::strong, nullptr, nullptr);
        return;
      case IT::Strike:
        sink.openInline(C::strike, nullptr, nullptr);
        return;
      default:
        break;
    }
    // Only links come this far. `href` is local, so the sink has to copy what it wants to keep
    // beyond the call.
    const ILink& l = links_[size_t(n.extra)];
    const QString href = normalizeUri(l.dest);
    // An autolink: no title and its one text node is the destination.
    QString shown;
    for (int k = n.first; k >= 0; k = nodes_[size_t(k)].next) appendRunText(k, shown);
    // "[x](y)" written so that text and destination are equal counts as an autolink too. A mail
    // autolink does not, because its destination has "mailto:" in front.
    const bool autolink = !l.hasTitle && !shown.isEmpty() && shown == href;
    sink.openInline(autolink ? C::autolink : C::link, &href, l.hasTitle ? &l.title : nullptr);
  }

  // Whether the content makes any node.
  bool producesNodes() const { return producesNodes(0); }

  // The first node the content would make, without its children if it is a container, and without
  // moving prebuilt nodes out. Empty text is passed over, as it makes no node.
  MdNode firstShell() const {
    for (int c = nodes_[0].first; c >= 0; c = nodes_[size_t(c)].next) {
      const INode& n = nodes_[size_t(c)];
      if (!isTextRun(n.type)) return makeShell(c);
      if (n.type == IT::Softbreak || !textOf(n).isEmpty()) return textShell();
    }
    return textShell();
  }

  void appendTopText(TreeBudget& budget, int depth, bool separated, bool& first, QString& out) const {
    appendSiblingsText(budget, nodes_[0].first, depth, false, separated, first, out);
  }

  void appendRawTopText(QString& out) const { appendSubtreeText(0, 0, true, nullptr, out); }

 private:
  static bool isTextRun(IT t) { return t == IT::Text || t == IT::Softbreak; }
  // Images are missing here on purpose of the rules above: their children give the alt text and
  // never become nodes.
  static bool isContainer(IT t) { return t == IT::Link || t == IT::Emph || t == IT::Strong || t == IT::Strike; }

  void appendRunText(int c, QString& out) const {
    if (nodes_[size_t(c)].type == IT::Text)
      out += textOf(nodes_[size_t(c)]);
    else
      out += u'\n';
  }

  // Text of a run, autolinked outside links.
  void flushText(const QString& text, bool inLink, std::vector<MdNode>& out) const {
    if (options_.gfm && !inLink)
      appendAutolinkedText(text, out);
    else
      out.push_back(MdNode::textNode(text));
  }

  // One shared node with a blank as its text, used wherever content starts with text; callers copy
  // it before changing anything.
  static const MdNode& textShell() {
    static const MdNode shell = MdNode::textNode(QStringLiteral(" "));
    return shell;
  }

  // Whether a child of `parent` makes a node (text runs may be empty).
  bool producesNodes(int parent) const {
    for (int c = nodes_[size_t(parent)].first; c >= 0; c = nodes_[size_t(c)].next) {
      const INode& n = nodes_[size_t(c)];
      if (!isTextRun(n.type) || n.type == IT::Softbreak || !textOf(n).isEmpty()) return true;
    }
    return false;
  }

  // The node of a child that is not text; containers come without their
  // children. Prebuilt nodes are moved out: once only.
  MdNode makeNode(int c) {
    const INode& n = nodes_[size_t(c)];
    // After this the stored node is empty, so neither its text nor its size can be asked for
    // again.
    if (n.type == IT::Prebuilt) return std::move(prebuilt_[size_t(n.extra)]);
    return makeShell(c);
  }

  MdNode makeShell(int c) const {
    const INode& n = nodes_[size_t(c)];
    switch (n.type) {
      case IT::Hardbreak:
        return MdNode::element(QStringLiteral("br"));
      // Not a container for the parser, so its one text child has to be made here.
      case IT::Code: {
        MdNode code = MdNode::element(QStringLiteral("code"));
        code.children.push_back(MdNode::textNode(textOf(n).toString()));
        return code;
      }
      case IT::Html:
        return MdNode::textNode(textOf(n).toString(), MdNode::Kind::RawHtml);
      case IT::Prebuilt:
        return prebuilt_[size_t(n.extra)];
      // The first reference to footnote 1 gets the id "fnref-1", the second "fnref-1-2", so ids
      // stay distinct when a footnote is mentioned more than once.
      case IT::FootnoteRef: {
        const ILink& l = links_[size_t(n.extra)];
        MdNode sup = MdNode::element(QStringLiteral("sup"));
        sup.setAttr(QStringLiteral("class"), QStringLiteral("footnote-ref"));
        MdNode a = MdNode::element(QStringLiteral("a"));
        a.setAttr(QStringLiteral("href"), QStringLiteral("#fn-") + l.dest);
        a.setAttr(QStringLiteral("id"),
                  QStringLiteral("fnref-") + l.dest + (l.title.isEmpty() ? QString() : u'-' + l.title));
        a.children.push_back(MdNode::textNode(l.dest));
        sup.children.push_back(std::move(a));
        return sup;
      }
      case IT::Image: {
        const ILink& l = links_[size_t(n.extra)];
        MdNode img = MdNode::element(QStringLiteral("img"));
        img.setAttr(QStringLiteral("src"), normalizeUri(l.dest));
        // The alt text is the plain text of the description.
        img.setAttr(QStringLiteral("alt"), plainText(c));
        if (l.hasTitle) img.setAttr(QStringLiteral("title"), l.title);
        return img;
      }
      case IT::Link:
      case IT::Emph:
      case IT::Strong:
      case IT::Strike: {
        const QString tag = n.type == IT::Link     ? QStringLiteral("a")
                            : n.type == IT::Emph   ? QStringLiteral("em")
                            : n.type == IT::Strong ? QStringLiteral("strong")
                                                   : QStringLiteral("del");
        MdNode el = MdNode::element(tag);
        if (n.type == IT::Link) {
          const ILink& l = links_[size_t(n.extra)];
          el.setAttr(QStringLiteral("href"), normalizeUri(l.dest));
          if (l.hasTitle) el.setAttr(QStringLiteral("title"), l.title);
        }
        return el;
      }
      default:
        return MdNode::textNode(QString());
    }
  }

  // Takes the nodes a text run just added (from `from`), as the tree counts
  // them; false when the budget ran out among them and the rest of the level
  // (with the children from `next` on) was kept as text.
  bool takeBuilt(TreeBudget& budget, std::vector<MdNode>& out, std::size_t from, int depth, int next, bool inLink) {
    // The budget is looked at before each node, not after: the node that finds it empty is itself
    // part of the rest.
    for (std::size_t j = from; j < out.size(); ++j) {
      if (budget.left <= 0) {
        keepRest(budget, out, j, depth, next, inLink);
        return false;
      }
      limitTreeDepth(out[j], depth);
      budget.take(out[j], depth);
    }
    return true;
  }

  // The rest of a level, built nodes from `from` on and the children from
  // `next` on, as the one node the tree keeps of it: text when the rest
  // starts with inline content, else a node of the first one's kind holding
  // the text of each, one a line.
  void keepRest(TreeBudget& budget, std::vector<MdNode>& out, std::size_t from, int depth, int next,
                bool inLink) const {
    // The first node of the rest decides its shape. Built nodes come before children not yet
    // built, so they are asked first; if neither makes a node there is nothing to keep.
    std::optional<MdNode> shell;
    if (from < out.size()) {
      shell = out[from];
    } else {
      for (int c = next; c >= 0 && !shell; c = nodes_[size_t(c)].next) {
        const INode& n = nodes_[size_t(c)];
        if (!isTextRun(n.type))
          shell = makeShell(c);
        else if (n.type == IT::Softbreak || !textOf(n).isEmpty())
          shell = textShell();
      }
    }
    if (!shell) return;
    // Text that flows is simply joined. Otherwise each node's text gets a line of its own, so that
    // separate elements do not run into one another.
    const bool separated = !budget.flowsInline(*shell);
    QString text;
    bool first = true;
    for (std::size_t j = from; j < out.size(); ++j) {
      if (separated && !first) text += u'\n';
      first = false;
      budget.appendText(out[j], depth, text);
    }
    appendSiblingsText(budget, next, depth, inLink, separated, first, text);
    // These nodes are now part of `text`; leaving them would show their content twice.
    out.erase(out.begin() + qsizetype(from), out.end());
    if (!separated) {
      out.push_back(MdNode::textNode(std::move(text)));
      return;
    }
    // The shell keeps its tag and attributes but holds text from now on, so it must be an element
    // even if the first node was of another kind.
    shell->kind = MdNode::Kind::Element;
    shell->children.clear();
    shell->children.push_back(MdNode::textNode(std::move(text)));
    out.push_back(std::move(*shell));
  }

  // The text the tree keeps of the children from `c` on at `depth`, each
  // node on a line of its own when `separated`.
  void appendSiblingsText(TreeBudget& budget, int c, int depth, bool inLink, bool separated, bool& first,
                          QString& out) const {
    QString run;
    std::vector<MdNode> pieces;
    while (c >= 0) {
      if (isTextRun(nodes_[size_t(c)].type)) {
        run.clear();
        for (; c >= 0 && isTextRun(nodes_[size_t(c)].type); c = nodes_[size_t(c)].next) appendRunText(c, run);
        if (run.isEmpty()) continue;
        // Joined text reads the same with or without autolinks, so splitting it is left out.
        if (!separated) {
          first = false;
          out += run;
          continue;
        }
        // Here each autolink and each text between them is a node, and so has a line to itself.
        pieces.clear();
        flushText(run, inLink, pieces);
        for (const MdNode& p : pieces) {
          if (!first) out += u'\n';
          first = false;
          budget.appendText(p, depth, out);
        }
        continue;
      }
      if (separated && !first) out += u'\n';
      first = false;
      const INode& n = nodes_[size_t(c)];
      if (n.type == IT::Prebuilt)
        budget.appendText(prebuilt_[size_t(n.extra)], depth, out);
      else
        appendSubtreeText(c, depth, false, &budget, out);
      c = n.next;
    }
  }

  // The text the tree keeps of the node made of child `c` at `depth`: the
  // parser's text content when `raw` (or below the depth bound), else with
  // raw HTML as the budget reads it. For `c` 0, the whole content.
  void appendSubtreeText(int c, int depth, bool raw, TreeBudget* budget, QString& out) const {
    // Scratch kept between calls: a rest may hold tens of thousands of
    // small subtrees.
    std::vector<TextItem>& stack = textStack_;
    // The scratch stack may hold entries of another call; this one works only above the height it
    // found.
    const std::size_t bottom = stack.size();
    stack.push_back({c, depth, raw});
    while (stack.size() > bottom) {
      const TextItem item = stack.back();
      stack.pop_back();
      const INode& n = nodes_[size_t(item.node)];
      bool children = item.node == 0;
      switch (n.type) {
        case IT::Text:
        case IT::Code:
          out += textOf(n);
          break;
        case IT::Softbreak:
          out += u'\n';
          break;
        // `budget` is read only when `raw` is false, so a null budget is allowed only together
        // with `raw`, and `rawBelow` never turns `raw` off again.
        case IT::Html:
          if (item.raw)
            out += textOf(n);
          else
            out += budget->htmlText(textOf(n).toString());
          break;
        case IT::Prebuilt:
          if (item.raw)
            out += prebuilt_[size_t(n.extra)].textContent();
          else
            budget->appendText(prebuilt_[size_t(n.extra)], item.depth, out);
          break;
        case IT::FootnoteRef:
          out += links_[size_t(n.extra)].dest;
          break;
        // Hard breaks and images add nothing; containers pass on to their children.
        default:
          children = children || isContainer(n.type);
          break;
      }
      if (!children || n.first < 0) continue;
      // Nodes below the depth bound are kept as raw text by `build`, so their text is taken the
      // same way here.
      const bool rawBelow = item.raw || (item.node != 0 && item.depth >= kMaxTreeDepth && producesNodes(item.node));
      const int childDepth = item.node == 0 ? item.depth : item.depth + 1;
      // Pushed last child first, so that they come off in order.
      for (int k = n.last; k >= 0; k = nodes_[size_t(k)].prev) stack.push_back({k, childDepth, rawBelow});
    }
  }

  // The text below `node`, without that node itself. Emphasis, links and inner images add the text
  // of their children, breaks of both kinds add a line end, and raw HTML is left out.
  QString plainText(int node) const {
    QString out;
    std::vector<int> stack{node};
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      const INode& x = nodes_[size_t(n)];
      if (n != node) {
        switch (x.type) {
          case IT::Text:
          case IT::Code:
            out += textOf(x);
            break;
          case IT::Softbreak:
          case IT::Hardbreak:
            out += u'\n';
            break;
          case IT::Prebuilt:
            out += prebuilt_[size_t(x.extra)].textContent();
            break;
          default:
            break;
        }
      }
      // Collected first and pushed in reverse, so that the text comes out in reading order.
      std::vector<int> kids;
      for (int c = x.first; c >= 0; c = nodes_[size_t(c)].next) kids.push_back(c);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return out;
  }

  // `cursor` is the first start not yet passed by the scan, and only grows.
  struct RunList {
    std::vector<qsizetype> starts;
    size_t cursor = 0;
  };
  struct TextItem {
    int node;
    int depth;
    bool raw;
  };

  // A view, not a copy: the placeholder's string must outlive the parser and the `ParsedInlines`
  // that holds it. The same goes for the state, options and triggers kept by reference below.
  QStringView subject_;
  InlineDocumentState& state_;
  const MarkdownParserOptions& options_;
  qsizetype pos_ = 0;
  std::vector<INode> nodes_;
  // The latest node that text must not be joined to.
  int lastSeparate_ = -1;
  std::vector<QString> owned_;
  std::vector<ILink> links_;
  std::vector<MdNode> prebuilt_;
  std::vector<Delim> delims_;
  int lastDelim_ = -1;
  std::vector<Bracket> brackets_;
  // "[" brackets with a smaller index on the stack can no longer become links.
  size_t deactivatedBelow_ = 0;
  const InlineTriggers& triggers_;
  const QString& extTriggers_;
  const std::array<bool, 128>& special_;
  bool backticksIndexed_ = false;
  // Code spans' runs: the short ones (most) by length in place, longer ones by hash.
  static constexpr qsizetype kShortRuns = 4;
  std::array<RunList, kShortRuns> shortRuns_;
  QHash<int, RunList> runsByLength_;
  struct Search {
    QString needle;
    bool caseInsensitive = false;
    std::pair<qsizetype, qsizetype> last;  // searched from, found (or -1)
  };
  static constexpr int kListedSearches = 4;
  // Mutable, like the other search fields, because `nextIndexOf` is const for the syntaxes that
  // call it.
  mutable std::array<Search, kListedSearches> searches_;
  mutable int listedSearches_ = 0;
  mutable QHash<QString, std::pair<qsizetype, qsizetype>> searchCache_[2];  // case-sensitive, -insensitive
  mutable std::vector<TextItem> textStack_;
};

namespace {

using Spares = InlineDocumentState::Spares;

// Gives bare memory for one parser, from an earlier one if there is any. No object lives in it
// yet.
void* takeParser(Spares& spares) {
  return spares.parserCount > 0 ? spares.parsers[--spares.parserCount] : ::operator new(sizeof(InlineParser));
}

// The parser in `block` must have been destroyed before, or never have been constructed.
void keepParser(Spares& spares, void* block) {
  if (spares.parserCount < Spares::kMax)
    spares.parsers[spares.parserCount++] = block;
  else
    ::operator delete(block);
}

// A kept list was cleared before it was stored, so it is empty but still has its capacity.
std::vector<InlineNode> takeNodes(Spares& spares) {
  if (spares.nodeListCount == 0) return {};
  return std::move(spares.nodeLists[--spares.nodeListCount]);
}

void keepNodes(Spares& spares, std::vector<InlineNode>&& nodes) {
  constexpr std::size_t kMaxCapacity = 512;
  // A list grown for a long paragraph is let go with its parser, so that it does not hold its
  // memory for the rest of the document.
  if (nodes.capacity() == 0 || nodes.capacity() > kMaxCapacity || spares.nodeListCount >= Spares::kMax) return;
  nodes.clear();
  spares.nodeLists[spares.nodeListCount++] = std::move(nodes);
}

}  // namespace

InlineDocumentState::Spares::~Spares() {
  // The blocks hold no objects, so only the memory is freed and no destructor runs.
  for (int i = 0; i < parserCount; ++i) ::operator delete(parsers[i]);
}

InlineParser::InlineParser(QStringView subject, InlineDocumentState& state, const MarkdownParserOptions& options,
                           const InlineTriggers& triggers)
    : subject_(subject),
      state_(state),
      options_(options),
      nodes_(takeNodes(state.spares)),
      triggers_(triggers),
      extTriggers_(triggers.all),
      special_(triggers.special) {
  // At most one node per character and one emphasis per two delimiters:
  // reserving that once spares a hostile paragraph a growing array.
  nodes_.reserve(size_t(subject.size()) * 3 / 2 + 16);
  // The root has to be node 0 before anything is scanned, since `append` and `appendSlice` use
  // that index.
  INode root;
  root.type = IT::Root;
  nodes_.push_back(std::move(root));
}

// Hands the list back to the state, which therefore must still exist when the last parser goes.
InlineParser::~InlineParser() { keepNodes(state_.spares, std::move(nodes_)); }

void InlineParserRelease::operator()(InlineParser* parser) const {
  // Fetched before the destructor runs, because afterwards `state_` can no longer be read.
  Spares& spares = parser->state_.spares;
  parser->~InlineParser();
  keepParser(spares, parser);
}

// Defined at this point because the spare lists need the complete `InlineNode`.
InlineDocumentState::InlineDocumentState() = default;
InlineDocumentState::~InlineDocumentState() = default;

void InlineDocumentState::addFootnote(const QString& label, int index) {
  // The two zeros mean not yet mentioned: `handleCloseBracket` gives the number at the first
  // reference.
  footnotes_.push_back({label, index, 0, 0});
  // A few footnotes are found by walking the list. On reaching `kListedFootnotes` all so far go
  // into the hash, and each later one is added as it comes, so `footnote` can switch over at
  // exactly that size.
  if (footnotes_.size() == kListedFootnotes) {
    for (std::size_t i = 0; i < footnotes_.size(); ++i) footnoteAt_.insert(footnotes_[i].label, int(i));
  } else if (footnotes_.size() > kListedFootnotes) {
    footnoteAt_.insert(label, int(footnotes_.size() - 1));
  }
}

// Null when there is no such label. The pointer is good until the next `addFootnote`, which may
// move the list.
InlineDocumentState::Footnote* InlineDocumentState::footnote(const QString& label) {
  if (footnotes_.size() >= kListedFootnotes) {
    const auto it = footnoteAt_.constFind(label);
    return it == footnoteAt_.cend() ? nullptr : &footnotes_[std::size_t(it.value())];
  }
  for (Footnote& f : footnotes_)
    if (f.label == label) return &f;
  return nullptr;
}

void appendAutolinkedText(const QString& text, std::vector<MdNode>& out) {
  auto pushText = [&](QStringView t) {
    // Text goes onto a plain text node that ends `out`, so no two such nodes end up side by side.
    if (!out.empty() && out.back().kind == MdNode::Kind::Text && out.back().tag.isEmpty()) {
      out.back().text += t;
    } else if (t.size() == text.size()) {
      // The whole run, as most are: shared rather than copied.
      out.push_back(MdNode::textNode(text));
    } else {
      out.push_back(MdNode::textNode(t.toString()));
    }
  };
  forEachAutolinkPiece(text, pushText, [&](MdNode&& a) { out.push_back(std::move(a)); });
}

template <class OnText, class OnLink>
void forEachAutolinkPiece(QStringView text, OnText&& onText, OnLink&& onLink) {
  auto pushText = [&](QStringView t) {
    if (!t.isEmpty()) onText(t);
  };
  auto startsAt = [&](qsizetype i, QStringView prefix) {
    return text.size() - i >= prefix.size() &&
           QStringView(text).mid(i, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
  };
  // A web address may start only at the beginning or after white space, "*", "_", "~" or "(", so
  // "xwww.a.org" is left alone.
  auto boundaryBefore = [&](qsizetype i) {
    if (i == 0) return true;
    const QChar c = text[i - 1];
    return isUnicodeWhitespace(c.unicode()) || c == u'*' || c == u'_' || c == u'~' || c == u'(';
  };
  auto domainEnd = [&](qsizetype i) {
    qsizetype j = i;
    int dots = 0;
    while (j < text.size()) {
      const QChar c = text[j];
      if (c.isLetterOrNumber() || c == u'-' || c == u'_') {
        ++j;
      } else if (c == u'.' && j + 1 < text.size() && (text[j + 1].isLetterOrNumber())) {
        ++dots;
        ++j;
      } else {
        break;
      }
    }
    return std::make_pair(j, dots);
  };
  auto trimTrail = [&](qsizetype start, qsizetype end) {
    for (;;) {
      if (end <= start) return end;
      const QChar c = text[end - 1];
      if (QStringView(u"?!.,:*_~'\"").contains(c)) {
        --end;
        continue;
      }
      if (c == u')') {
        const QStringView link = QStringView(text).mid(start, end - start);
        if (link.count(u')') > link.count(u'(')) {
          --end;
          continue;
        }
      }
      if (c == u';') {
        qsizetype k = end - 2;
        while (k > start && text[k].isLetterOrNumber()) --k;
        if (k >= start && text[k] == u'&' && k < end - 2) {
          end = k;
          continue;
        }
      }
      return end;
    }
  };
  qsizetype run = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // Only these can start an autolink or hold an address.
    if (c != u'w' && c != u'W' && c != u'h' && c != u'H' && c != u'@') continue;
    // "www." or "http": the second letter tells before any comparison.
    const char16_t second = i + 1 < text.size() ? text[i + 1].unicode() : 0;
    const bool w = (c == u'w' || c == u'W') && (second == u'w' || second == u'W');
    const bool h = (c == u'h' || c == u'H') && (second == u't' || second == u'T');
    if ((w || h) && boundaryBefore(i)) {
      qsizetype hostStart = -1;
      QString prefix;
      if (startsAt(i, u"www.")) {
        hostStart = i;
        prefix = QStringLiteral("http://");
      } else if (startsAt(i, u"https://")) {
        hostStart = i + 8;
      } else if (startsAt(i, u"http://")) {
        hostStart = i + 7;
      }
      if (hostStart >= 0) {
        auto [hostEnd, dots] = domainEnd(hostStart);
        if (hostEnd > hostStart && (dots > 0 || prefix.isEmpty())) {
          qsizetype end = hostEnd;
          while (end < text.size() && !isUnicodeWhitespace(text[end].unicode()) && text[end] != u'<') ++end;
          end = trimTrail(i, end);
          // Trimming may have eaten back into the scheme, and then nothing worth linking is left.
          if (end > hostStart) {
            pushText(text.mid(run, i - run));
            const QString shown = text.mid(i, end - i).toString();
            MdNode a = MdNode::element(QStringLiteral("a"));
            a.setAttr(QStringLiteral("href"), normalizeUri(prefix + shown));
            a.children.push_back(MdNode::textNode(shown));
            onLink(std::move(a));
            run = end;
            // One less than the end, because the loop adds one.
            i = end - 1;
            continue;
          }
        }
      }
    }
    if (c == u'@' && i > run && i + 1 < text.size()) {
      qsizetype local = i;
      // Walks back no further than `run`, so a mail address cannot take in characters of the link
      // before it.
      while (local > run) {
        const QChar l = text[local - 1];
        if (l.unicode() < 128 && (l.isLetterOrNumber() || l == u'.' || l == u'_' || l == u'+' || l == u'-'))
          --local;
        else
          break;
      }
      if (local < i) {
        auto [hostEnd, dots] = domainEnd(i + 1);
        qsizetype end = hostEnd;
        while (end > i + 1 && (text[end - 1] == u'-' || text[end - 1] == u'_')) --end;
        // The domain needs a dot. When the test fails nothing was sent, and the characters stay
        // part of the pending text.
        if (dots > 0 && end > i + 1 && text[end - 1] != u'.') {
          pushText(text.mid(run, local - run));
          const QString address = text.mid(local, end - local).toString();
          MdNode a = MdNode::element(QStringLiteral("a"));
          a.setAttr(QStringLiteral("href"), normalizeUri(QStringLiteral("mailto:") + address));
          a.children.push_back(MdNode::textNode(address));
          onLink(std::move(a));
          run = end;
          i = end - 1;
          continue;
        }
      }
    }
  }
  pushText(text.mid(run));
}

// Owns the parser, and with it all nodes and strings that the reading methods go through.
ParsedInlines::ParsedInlines(std::unique_ptr<InlineParser, InlineParserRelease> parser) : parser_(std::move(parser)) {}
ParsedInlines::ParsedInlines(ParsedInlines&&) noexcept = default;
ParsedInlines& ParsedInlines::operator=(ParsedInlines&&) noexcept = default;
ParsedInlines::~ParsedInlines() = default;

// Call `build` or `buildInto` to completion once only, as prebuilt nodes are moved out. Methods
// that read text from those nodes have to come before that.
std::vector<MdNode> ParsedInlines::build(TreeBudget* budget, int depth) { return parser_->build(budget, depth); }
bool ParsedInlines::buildInto(InlineSink& sink, int depth, int left) { return parser_->buildInto(sink, depth, left); }
bool ParsedInlines::empty() const { return !parser_->producesNodes(); }
MdNode ParsedInlines::firstShell() const { return parser_->firstShell(); }
void ParsedInlines::appendText(TreeBudget& budget, int depth, bool separated, bool& first, QString& out) const {
  parser_->appendTopText(budget, depth, separated, first, out);
}
void ParsedInlines::appendRawText(QString& out) const { parser_->appendRawTopText(out); }

// Made from the same options that the parsers get later: the entries of `perSyntax` and the bits
// of `syntaxesOf` refer to the syntaxes by position.
std::shared_ptr<const InlineTriggers> makeInlineTriggers(const MarkdownParserOptions& options) {
  return std::make_shared<const InlineTriggers>(options);
}

InlinePass::InlinePass(InlineDocumentState& state, const MarkdownParserOptions& options, const InlineTriggers& triggers)
    : state_(state), options_(options), triggers_(triggers) {}

InlinePass::~InlinePass() = default;

// The result views the text of `placeholder`, which must stay alive and unchanged until the result
// has been read.
ParsedInlines InlinePass::parse(const MdNode& placeholder) const {
  Spares& spares = state_.spares;
  void* block = takeParser(spares);
  InlineParser* made;
  // If the constructor throws, for instance for want of memory, no object exists to be released,
  // so the bare block goes back by hand.
  try {
    made = new (block) InlineParser(QStringView(placeholder.text).trimmed(), state_, options_, triggers_);
  } catch (...) {
    keepParser(spares, block);
    throw;
  }
  // From here on the deleter returns the block, also when `parse` throws.
  std::unique_ptr<InlineParser, InlineParserRelease> parser(made);
  parser->parse();
  return ParsedInlines(std::move(parser));
}

std::optional<QStringView> InlinePass::plainText(const MdNode& placeholder) const {
  return plainText(placeholder.text);
}

std::optional<QStringView> InlinePass::plainText(QStringView placeholderText) const {
  const QStringView text = placeholderText.trimmed();
  // A single character that could mean something is enough to need a full parse. Line ends are
  // among them, so text of more than one line is not plain. Empty text is, and gives an empty
  // view, not none.
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 128 ? triggers_.special[u] : triggers_.extensionBeyondAscii && triggers_.all.contains(c))
      return std::nullopt;
  }
  return text;
}

std::optional<bool> InlinePass::buildPlainInto(QStringView placeholderText, InlineSink& sink, int depth,
                                               int left) const {
  // Three outcomes: none when the text needs a parse, false when it might not fit into `left`,
  // true when the sink has it. Text of 10 characters counts as 12 and so needs a `left` of at
  // least 13. Nothing reaches the sink in the first two cases. Plain text may still hold
  // autolinks, hence `emitTextRun`.
  const std::optional<QStringView> plain = plainText(placeholderText);
  if (!plain) return std::nullopt;
  // What a parse makes of it: one text node (none when empty), which fits
  // as `InlineParser::fitsWithin` bounds it.
  if (!plain->isEmpty() && 2 + qint64(plain->size()) >= left) return false;
  sink.expectInline(plain->isEmpty() ? 0 : 1);
  emitTextRun(sink, *plain, depth, options_.gfm);
  return true;
}

namespace {

// Depth first, in document order; block nesting is bounded, so recursion is.
void parseInlinesBelow(MdNode& n, const InlinePass& pass) {
  bool hasInline = false;
  for (const MdNode& c : n.children) hasInline = hasInline || c.kind == MdNode::Kind::Inline;
  // Without a placeholder among the children the list can stay as it is, and only the elements in
  // it are visited.
  if (!hasInline) {
    for (MdNode& c : n.children)
      if (c.kind == MdNode::Kind::Element) parseInlinesBelow(c, pass);
    return;
  }
  std::vector<MdNode> children;
  children.reserve(n.children.size());
  for (MdNode& c : n.children) {
    if (c.kind == MdNode::Kind::Inline) {
      std::vector<MdNode> parsed = pass.parse(c).build();
      // A placeholder that is the only child, as in a paragraph, hands over its nodes as a whole
      // instead of one by one.
      if (children.empty() && &c == &n.children.back()) {
        children = std::move(parsed);
        continue;
      }
      // Room for these nodes and for the siblings still to come.
      children.reserve(children.size() + parsed.size() + std::size_t(&n.children.back() - &c));
      for (MdNode& p : parsed) children.push_back(std::move(p));
      continue;
    }
    if (c.kind == MdNode::Kind::Element) parseInlinesBelow(c, pass);
    children.push_back(std::move(c));
  }
  n.children = std::move(children);
}

}  // namespace

// Replaces the placeholders below the elements of `nodes` in document order, which is the order
// footnotes are numbered in. A placeholder standing directly in `nodes` is not touched.
void parseInlines(std::vector<MdNode>& nodes, InlineDocumentState& state, const MarkdownParserOptions& options,
                  const InlineTriggers& triggers) {
  const InlinePass pass(state, options, triggers);
  for (MdNode& n : nodes)
    if (n.kind == MdNode::Kind::Element) parseInlinesBelow(n, pass);
}

}  // namespace nolu::markdown
