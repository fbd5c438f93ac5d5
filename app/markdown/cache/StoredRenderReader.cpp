#include "markdown/cache/StoredRenderReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <QVarLengthArray>

namespace nolu {
namespace {

using T = ChatMarkdownNodeType;

// Trees come folded to depth 96; a deeper stored one is read by fromJson,
// as before this reader.
constexpr int kMaxFastDepth = 128;

// The text of a string value: UTF-16 as it stands (a QString), or UTF-8 (an
// attribute's text, a key).
// What a string's text takes: UTF-16 units exactly, UTF-8 bytes at most.
struct TextSize {
  qsizetype utf16 = 0;
  qsizetype utf8 = 0;
};

struct Utf16Sink {
  QString out;
  void reserve(TextSize n) {
    if (n.utf16 > 0) out.reserve(n.utf16);
  }
  void run(const char16_t* p, qsizetype n) { out.append(reinterpret_cast<const QChar*>(p), n); }
  void unit(char16_t c) { out.append(QChar(c)); }
  void finish() {}
};

struct Utf8Sink {
  std::string out;
  void reserve(TextSize n) { out.reserve(std::size_t(n.utf8)); }
  // A run of checked UTF-16: surrogates come in pairs.
  void run(const char16_t* p, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i) {
      const char32_t c = p[i];
      if (c < 0x80) {
        out += char(c);
      } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
      } else if (c >= 0xD800 && c < 0xDC00) {
        const char32_t full = 0x10000 + ((c - 0xD800) << 10) + (char32_t(p[++i]) - 0xDC00);
        out += char(0xF0 | (full >> 18));
        out += char(0x80 | ((full >> 12) & 0x3F));
        out += char(0x80 | ((full >> 6) & 0x3F));
        out += char(0x80 | (full & 0x3F));
      } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
      }
    }
  }
  void unit(char16_t c) { run(&c, 1); }
  // Kept texts hold no more than they need (an escape beyond ASCII may take
  // less than the room made for it).
  void finish() {
    if (out.capacity() > out.size() + 16 && out.capacity() > out.size() + out.size() / 8) out.shrink_to_fit();
  }
};

bool isHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads the writer's form; every `false` leaves the payload to fromJson.
class Reader {
 public:
  explicit Reader(QStringView text) : p_(text.utf16()), end_(text.utf16() + text.size()) {}

  bool result(ChatMarkdownRenderResult& r) {
    enum : unsigned { version = 1, original = 2, normalized = 4, markdown = 8, document = 16, semantics = 32 };
    unsigned seen = 0;
    bool originalNull = false;
    auto once = [&](unsigned bit) { return onceEach(seen, bit); };
    const bool read = members([&](std::string_view k) {
      if (k == "version") {
        qint64 ignored = 0;
        if (!once(version) || !integer(ignored)) return false;
      } else if (k == "original_text") {
        if (!once(original)) return false;
        if (literal(u"null")) {
          originalNull = true;
        } else if (!string(r.originalText)) {
          return false;
        }
      } else if (k == "normalized_text") {
        if (!once(normalized) || !string(r.normalizedText)) return false;
      } else if (k == "should_use_markdown") {
        if (!once(markdown) || !boolean(r.shouldUseMarkdown)) return false;
      } else if (k == "document") {
        if (!once(document)) return false;
        if (!literal(u"null")) {
          ChatMarkdownNode n;
          if (!node(n, 0)) return false;
          if (n.type == T::document) {
            r.document = std::move(n);
          } else {
            std::vector<ChatMarkdownNode> kids;
            kids.push_back(std::move(n));
            r.document = makeDocument(std::move(kids));
          }
        }
      } else if (k == "semantics") {
        if (!once(semantics)) return false;
        if (!literal(u"null")) {
          ChatMarkdownSemantics s;
          if (!features(s)) return false;
          r.semantics = std::move(s);
        }
      } else {
        return false;
      }
      return true;
    });
    if (!read) return false;
    skipBlanks();
    if (p_ != end_ || r.normalizedText.isEmpty()) return false;
    // The same text twice is held once.
    if (!(seen & original) || originalNull || r.originalText == r.normalizedText) r.originalText = r.normalizedText;
    return true;
  }

 private:
  void skipBlanks() {
    while (p_ < end_ && (*p_ == u' ' || *p_ == u'\n' || *p_ == u'\r' || *p_ == u'\t')) ++p_;
  }
  bool peekIs(char16_t c) {
    skipBlanks();
    return p_ < end_ && *p_ == c;
  }
  bool consume(char16_t c) {
    if (!peekIs(c)) return false;
    ++p_;
    return true;
  }
  bool literal(std::u16string_view word) {
    skipBlanks();
    if (std::size_t(end_ - p_) < word.size() || std::u16string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }
  bool boolean(bool& out) {
    if (literal(u"true")) {
      out = true;
      return true;
    }
    if (literal(u"false")) {
      out = false;
      return true;
    }
    return false;
  }
  // An integer as JSON writes one, of at most 18 digits (so it fits).
  bool integer(qint64& out) {
    skipBlanks();
    const char16_t* q = p_;
    const bool negative = q < end_ && *q == u'-';
    if (negative) ++q;
    const char16_t* digits = q;
    qint64 v = 0;
    // Digits past the 18th are counted, not added: the value would overflow.
    for (; q < end_ && *q >= u'0' && *q <= u'9'; ++q)
      if (q - digits < 18) v = v * 10 + (*q - u'0');
    const auto count = q - digits;
    if (count == 0 || count > 18 || (count > 1 && *digits == u'0')) return false;
    // A fraction or an exponent: a number of another kind.
    if (q < end_ && (*q == u'.' || *q == u'e' || *q == u'E')) return false;
    out = negative ? -v : v;
    p_ = q;
    return true;
  }

  // The size of the string's text from here to its closing quote (the
  // escapes as what they stand for), read ahead without moving; its checks
  // are stringInto's.
  TextSize sizeUpTo(char16_t quote) const {
    TextSize n;
    for (const char16_t* q = p_; q < end_ && *q != quote;) {
      const char16_t c = *q;
      if (c == u'\\') {
        const bool unicode = q + 1 < end_ && q[1] == u'u';
        q += unicode ? 6 : 2;
        n.utf16 += 1;
        n.utf8 += unicode ? 3 : 1;
        continue;
      }
      ++q;
      n.utf16 += 1;
      n.utf8 += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c < 0xE000) ? 2 : 3;
    }
    return n;
  }

  // A string into `sink`. Runs without escapes are copied whole; a lone
  // surrogate (raw or escaped) and a control character are left to fromJson,
  // which sees them otherwise.
  template <class Sink>
  bool stringInto(Sink& sink) {
    if (!consume(u'"')) return false;
    sink.reserve(sizeUpTo(u'"'));
    const char16_t* runStart = p_;
    for (;;) {
      if (p_ == end_) return false;
      const char16_t c = *p_;
      if (c == u'"') {
        sink.run(runStart, p_ - runStart);
        sink.finish();
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0xD800 && c < 0xE000) {
        if (!isHigh(c) || p_ + 1 == end_ || !isLow(p_[1])) return false;
        p_ += 2;
        continue;
      }
      if (c != u'\\') {
        ++p_;
        continue;
      }
      sink.run(runStart, p_ - runStart);
      if (++p_ == end_) return false;
      const char16_t e = *p_++;
      switch (e) {
        case u'"':
        case u'\\':
        case u'/':
          sink.unit(e);
          break;
        case u'b':
          sink.unit(u'\b');
          break;
        case u'f':
          sink.unit(u'\f');
          break;
        case u'n':
          sink.unit(u'\n');
          break;
        case u'r':
          sink.unit(u'\r');
          break;
        case u't':
          sink.unit(u'\t');
          break;
        case u'u': {
          char16_t first = 0;
          if (!hex4(first)) return false;
          if (isLow(first)) return false;
          if (isHigh(first)) {
            char16_t second = 0;
            if (end_ - p_ < 2 || p_[0] != u'\\' || p_[1] != u'u') return false;
            p_ += 2;
            if (!hex4(second) || !isLow(second)) return false;
            const char16_t pair[2] = {first, second};
            sink.run(pair, 2);
          } else {
            sink.unit(first);
          }
          break;
        }
        default:
          return false;
      }
      runStart = p_;
    }
  }
  bool hex4(char16_t& out) {
    if (end_ - p_ < 4) return false;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hexValue(p_[i]);
      if (h < 0) return false;
      v = v * 16 + h;
    }
    p_ += 4;
    out = char16_t(v);
    return true;
  }
  bool string(QString& out) {
    Utf16Sink sink;
    if (!stringInto(sink)) return false;
    out = std::move(sink.out);
    return true;
  }
  bool utf8String(std::string& out) {
    Utf8Sink sink;
    if (!stringInto(sink)) return false;
    out = std::move(sink.out);
    return true;
  }
  // A key of the result or a node (plain ASCII, short); others are left to
  // fromJson.
  bool shortKey(std::array<char, 24>& key, std::size_t& length) {
    if (!consume(u'"')) return false;
    length = 0;
    while (p_ < end_ && *p_ != u'"') {
      const char16_t c = *p_++;
      if (c < 0x20 || c >= 0x7F || c == u'\\' || length == key.size()) return false;
      key[length++] = char(c);
    }
    if (p_ == end_) return false;
    ++p_;
    return true;
  }

  // A node's type by its name (unknown for a name of no type).
  bool typeName(T& out) {
    static const std::array<std::string, kChatMarkdownNodeTypeCount> names = [] {
      std::array<std::string, kChatMarkdownNodeTypeCount> all;
      for (int i = 0; i < kChatMarkdownNodeTypeCount; ++i) all[std::size_t(i)] = nodeTypeName(T(i)).toStdString();
      return all;
    }();
    const char16_t* start = p_;
    std::array<char, 24> key{};
    std::size_t keyLength = 0;
    if (!shortKey(key, keyLength)) {
      // Escaped or longer than any type's name: read as any string is.
      p_ = start;
      QString name;
      if (!string(name)) return false;
      out = nodeTypeFromName(name).value_or(T::unknown);
      return true;
    }
    const std::string_view name(key.data(), keyLength);
    out = T::unknown;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        out = T(i);
        break;
      }
    }
    return true;
  }

  bool node(ChatMarkdownNode& n, int depth) {
    if (depth > kMaxFastDepth) return false;
    enum : unsigned { type = 1, children = 2, attrs = 4, range = 8, normal = 16, fallback = 32 };
    unsigned seen = 0;
    // What a document keeps is its children: the rest is read and let go.
    ChatMarkdownAttrs readAttrs;
    std::optional<ChatMarkdownSourceRange> readRange;
    bool readNormalized = true;
    std::optional<QString> readFallback;
    auto once = [&](unsigned bit) { return onceEach(seen, bit); };
    const bool read = members([&](std::string_view k) {
      if (k == "type") {
        if (!once(type) || !typeName(n.type)) return false;
      } else if (k == "children") {
        if (!once(children) || !consume(u'[')) return false;
        if (!consume(u']')) {
          do {
            ChatMarkdownNode& child = n.children.emplace_back();
            if (!node(child, depth + 1)) return false;
          } while (consume(u','));
          if (!consume(u']')) return false;
        }
      } else if (k == "attrs") {
        if (!once(attrs) || !attributes(readAttrs)) return false;
      } else if (k == "source_range") {
        if (!once(range)) return false;
        if (!literal(u"null")) {
          ChatMarkdownSourceRange r;
          if (!sourceRange(r)) return false;
          readRange = r;
        }
      } else if (k == "normalized") {
        if (!once(normal) || !boolean(readNormalized)) return false;
      } else if (k == "fallback_reason") {
        if (!once(fallback)) return false;
        if (!literal(u"null")) {
          QString reason;
          if (!string(reason)) return false;
          readFallback = std::move(reason);
        }
      } else {
        return false;
      }
      return true;
    });
    if (!read) return false;
    if (n.type == T::document) return true;
    n.attrs = std::move(readAttrs);
    n.sourceRange = readRange;
    n.normalized = readNormalized;
    n.fallbackReason = std::move(readFallback);
    return true;
  }

  // An object of short keys: `onKey` reads each key's value (false: not the
  // writer's form), from the opening brace through the closing one.
  template <class OnKey>
  bool members(OnKey&& onKey) {
    if (!consume(u'{')) return false;
    if (!peekIs(u'}')) {
      do {
        std::array<char, 24> key{};
        std::size_t keyLength = 0;
        if (!shortKey(key, keyLength) || !consume(u':')) return false;
        if (!onKey(std::string_view(key.data(), keyLength))) return false;
      } while (consume(u','));
    }
    return consume(u'}');
  }
  // Marks `bit` seen; false when it already was (a key given twice).
  static bool onceEach(unsigned& seen, unsigned bit) {
    if (seen & bit) return false;
    seen |= bit;
    return true;
  }

  // A map of null, booleans, integers and strings, each key once; set in
  // one go once read, so the list is made at its size.
  bool attributes(ChatMarkdownAttrs& a) {
    if (!consume(u'{')) return false;
    if (consume(u'}')) return true;
    QVarLengthArray<ChatMarkdownAttrs::Entry, 4> read;
    do {
      ChatMarkdownAttrs::Entry& e = read.emplace_back();
      if (!utf8String(e.key) || !consume(u':')) return false;
      for (qsizetype i = 0; i + 1 < read.size(); ++i)
        if (read[i].key == e.key) return false;
      skipBlanks();
      if (p_ == end_) return false;
      const char16_t c = *p_;
      if (c == u'"') {
        e.kind = ChatMarkdownAttrs::Kind::text;
        if (!utf8String(e.text)) return false;
      } else if (c == u'-' || (c >= u'0' && c <= u'9')) {
        e.kind = ChatMarkdownAttrs::Kind::integer;
        if (!integer(e.integer)) return false;
      } else if (c == u'n') {
        if (!literal(u"null")) return false;
      } else {
        e.kind = ChatMarkdownAttrs::Kind::boolean;
        if (!boolean(e.boolean)) return false;
      }
    } while (consume(u','));
    if (!consume(u'}')) return false;
    a.reserve(std::size_t(read.size()));
    for (ChatMarkdownAttrs::Entry& e : read) {
      switch (e.kind) {
        case ChatMarkdownAttrs::Kind::text:
          a.set(e.key, std::move(e.text));
          break;
        case ChatMarkdownAttrs::Kind::integer:
          a.set(e.key, e.integer);
          break;
        case ChatMarkdownAttrs::Kind::boolean:
          a.set(e.key, e.boolean);
          break;
        case ChatMarkdownAttrs::Kind::null:
          a.set(e.key, nullptr);
          break;
      }
    }
    return true;
  }

  bool sourceRange(ChatMarkdownSourceRange& r) {
    std::array<char, 24> key{};
    std::size_t keyLength = 0;
    if (!consume(u'{') || !shortKey(key, keyLength) || std::string_view(key.data(), keyLength) != "start" ||
        !consume(u':') || !integer(r.start) || !consume(u','))
      return false;
    if (!shortKey(key, keyLength) || std::string_view(key.data(), keyLength) != "end" || !consume(u':') ||
        !integer(r.end))
      return false;
    return consume(u'}');
  }

  bool features(ChatMarkdownSemantics& s) {
    std::array<char, 24> key{};
    std::size_t keyLength = 0;
    if (!consume(u'{') || !shortKey(key, keyLength) || std::string_view(key.data(), keyLength) != "features" ||
        !consume(u':') || !consume(u'['))
      return false;
    if (!consume(u']')) {
      do {
        QString name;
        if (!string(name)) return false;
        if (auto f = featureFromName(name)) s.add(*f);
      } while (consume(u','));
      if (!consume(u']')) return false;
    }
    return consume(u'}');
  }

  const char16_t* p_;
  const char16_t* end_;
};

}  // namespace

std::optional<ChatMarkdownRenderResult> readStoredRenderFastForm(QStringView payload) {
  ChatMarkdownRenderResult r;
  Reader reader(payload);
  if (!reader.result(r)) return std::nullopt;
  return r;
}

std::optional<ChatMarkdownRenderResult> readStoredRender(QStringView payload) {
  if (auto fast = readStoredRenderFastForm(payload)) return fast;
  return ChatMarkdownRenderResult::fromJson(payload.toString());
}

}  // namespace nolu
