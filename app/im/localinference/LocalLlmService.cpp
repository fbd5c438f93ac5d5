#include "im/localinference/LocalLlmService.h"

#include "core/DiagnosticLog.h"
#include "core/json/Json.h"
#include "core/json/JsonText.h"
#include "core/text/Utf8.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace nolu {

struct LocalLlmService::Run {
  QString sessionId;
  QPointer<QNetworkReply> reply;
  SseLineSplitter splitter;
  SseDeltaReader deltas;
  QByteArray readBuffer;  // one piece of the body (its capacity kept)
  QString buffer;
  QString piece;  // the deltas of the read being taken (its capacity kept)
  LocalLlmCallbacks callbacks;
  std::unique_ptr<Timer> connectTimer;
  std::unique_ptr<Timer> idleTimer;
  bool cancelled = false;
  bool timedOut = false;
  std::optional<QString> failure;  // set when the client itself ends the request
  bool ended = false;
};

LocalLlmService::LocalLlmService(Clock& clock, QNetworkAccessManager& network, qint64 idleTimeoutMs, QObject* parent)
    : QObject(parent), clock_(clock), network_(&network), idleTimeoutMs_(idleTimeoutMs) {}

LocalLlmService::~LocalLlmService() {
  auto runs = std::move(runs_);
  for (auto& [id, run] : runs) {
    run->ended = true;
    if (run->reply) run->reply->abort();
  }
}

QString LocalLlmService::trimTrailingSlash(const QString& endpoint) {
  QString e = endpoint.trimmed();
  if (e.endsWith(u'/')) e.chop(1);
  return e;
}

namespace {

// Reads choices[0].delta.content of one event without building the document:
// a model streams one small object per token, so this is the client's
// busiest parse. Anything but a text there (a number, an object) is left to
// the full parse.
class DeltaReader final : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> content;
  bool other = false;  // content is not a text (or null)

  bool null() override { return scalar(false); }
  bool boolean(bool) override { return scalar(true); }
  bool number_integer(number_integer_t) override { return scalar(true); }
  bool number_unsigned(number_unsigned_t) override { return scalar(true); }
  bool number_float(number_float_t, const string_t&) override { return scalar(true); }
  bool string(string_t& text) override {
    if (atContent()) {
      content = std::move(text);
      other = false;
    }
    return element();
  }
  bool binary(binary_t&) override { return scalar(true); }
  bool start_object(std::size_t) override {
    if (atContent()) other = true;
    element();
    stack_.push_back({false, 0, {}});
    return true;
  }
  bool key(string_t& name) override {
    stack_.back().key = std::move(name);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (atContent()) other = true;
    element();
    stack_.push_back({true, 0, {}});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Frame {
    bool array;
    int elements;
    std::string key;
  };
  bool scalar(bool notText) {
    if (atContent()) {
      content.reset();
      other = notText;
    }
    return element();
  }
  // Counts the element an array frame is about to hold.
  bool element() {
    if (!stack_.empty() && stack_.back().array) ++stack_.back().elements;
    return true;
  }
  // The next value is choices[0].delta.content.
  bool atContent() const {
    return stack_.size() == 4 && !stack_[0].array && stack_[0].key == "choices" && stack_[1].array &&
           stack_[1].elements == 1 && !stack_[2].array && stack_[2].key == "delta" && !stack_[3].array &&
           stack_[3].key == "content";
  }
  std::vector<Frame> stack_;
};

// The same read through the whole document.
std::optional<QString> deltaOfDocument(QByteArrayView bytes) {
  const Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto choices = json.find("choices");
  if (choices == json.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  const Json& first = (*choices)[0];
  if (!first.is_object()) return std::nullopt;
  const auto delta = first.find("delta");
  if (delta == first.end() || !delta->is_object()) return std::nullopt;
  const auto content = delta->find("content");
  if (content == delta->end() || content->is_null()) return std::nullopt;
  const QString text = content->is_string() ? QString::fromStdString(content->get<std::string>())
                                            : QString::fromStdString(content->dump());
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// The characters of a line, as UTF-16 units or as UTF-8 bytes (the JSON
// grammar's own characters are all ASCII, so both read alike).
struct Utf16Units {
  using View = QStringView;
  static char16_t at(View v, qsizetype i) { return v[i].unicode(); }
  static bool same(View v, QLatin1StringView word) { return v == word; }
  static void appendRun(QString& out, View run) { out.append(run); }
};
struct Utf8Bytes {
  using View = QByteArrayView;
  static char16_t at(View v, qsizetype i) { return static_cast<unsigned char>(v[i]); }
  static bool same(View v, QLatin1StringView word) {
    if (v.size() != word.size()) return false;
    for (qsizetype i = 0; i < v.size(); ++i)
      if (v[i] != word[i].toLatin1()) return false;
    return true;
  }
  static void appendRun(QString& out, View run) { appendUtf8(out, run); }
};

// The same read straight over the line, the way nearly every event looks:
// one pass, no document, the content appended to the caller's text (from
// bytes, decoded there and nowhere else). A number the full parser might
// refuse (an exponent, many digits) or a deep nesting is left to the SAX
// read, so both reads agree on every line.
template <typename Chars>
class DeltaScanner {
 public:
  using View = typename Chars::View;
  enum class Outcome { parsed, invalid, unsure };

  explicit DeltaScanner(View text) : s_(text) {}

  Outcome run() {
    skipSpace();
    if (!value(Where::root, 0)) return unsure_ ? Outcome::unsure : Outcome::invalid;
    skipSpace();
    return i_ == s_.size() ? Outcome::parsed : Outcome::invalid;
  }
  // After a parsed run: the content is not a text (or null).
  bool other() const { return other_; }
  // After a parsed run: the content's raw text (between its quotes), when it
  // is a text.
  std::optional<View> contentText() const {
    if (!hasContent_ || other_) return std::nullopt;
    return content_;
  }
  // Appends the content's text (escapes decoded); false when there is none.
  bool appendContent(QString& out) const {
    if (!hasContent_) return false;
    return appendString(content_, contentEscaped_, out);
  }
  // Reads the one string that opens at `open` and must close at `close`
  // (both quotes) and appends its text; false when it is not well formed or
  // closes elsewhere, or when it is empty.
  bool appendStringBetween(qsizetype open, qsizetype close, QString& out, bool& wellFormed) {
    i_ = open;
    View raw;
    bool escaped = false;
    wellFormed = string(raw, escaped) && i_ == close + 1;
    return wellFormed && appendString(raw, escaped, out);
  }

 private:
  static constexpr int kMaxDepth = 32;
  enum class Where { none, root, choices, firstChoice, delta, content };

  Q_ALWAYS_INLINE char16_t c(qsizetype i) const { return Chars::at(s_, i); }
  Q_ALWAYS_INLINE bool at(char16_t ch) const { return i_ < s_.size() && c(i_) == ch; }
  Q_ALWAYS_INLINE void skipSpace() {
    while (i_ < s_.size()) {
      const char16_t ch = c(i_);
      if (ch > u' ' || (ch != u' ' && ch != u'\t' && ch != u'\n' && ch != u'\r')) return;
      ++i_;
    }
  }
  // Over UTF-8, skips the run of a string's bytes that need no look (no
  // quote, backslash or control character), eight at a time.
  Q_ALWAYS_INLINE void skipPlainBytes() {
    if constexpr (std::is_same_v<Chars, Utf8Bytes>) {
      constexpr std::uint64_t ones = 0x0101010101010101ULL;
      constexpr std::uint64_t highs = 0x8080808080808080ULL;
      const char* const base = s_.data();
      qsizetype i = i_;
      while (s_.size() - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, base + i, 8);
        const std::uint64_t quote = word ^ (ones * '"');
        const std::uint64_t slash = word ^ (ones * '\\');
        const std::uint64_t look =
            ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((word - ones * 0x20) & ~word);
        if (look & highs) {
          i += std::countr_zero(look & highs) / 8;
          break;
        }
        i += 8;
      }
      i_ = i;
    }
  }
  static bool appendString(View raw, bool escaped, QString& out) {
    if (raw.isEmpty()) return false;
    if (!escaped) {
      Chars::appendRun(out, raw);
      return true;
    }
    const qsizetype before = out.size();
    decodeInto(raw, out);
    return out.size() > before;
  }
  bool literal(QLatin1StringView word) {
    if (s_.size() - i_ < word.size() || !Chars::same(s_.sliced(i_, word.size()), word)) return false;
    i_ += word.size();
    return true;
  }
  // Whether a key (its raw text between the quotes) is `word`.
  static bool keyIs(View raw, bool escaped, QLatin1StringView word) {
    if (!escaped) return Chars::same(raw, word);
    QString decoded;
    decodeInto(raw, decoded);
    return decoded == word;
  }
  bool value(Where where, int depth) {
    if (depth > kMaxDepth) {
      unsure_ = true;
      return false;
    }
    if (i_ >= s_.size()) return false;
    const char16_t ch = c(i_);
    if (ch == u'{') {
      if (where == Where::content) other_ = true;
      return object(where, depth);
    }
    if (ch == u'[') {
      if (where == Where::content) other_ = true;
      return array(where, depth);
    }
    if (ch == u'"') {
      View raw;
      bool escaped = false;
      if (!string(raw, escaped)) return false;
      if (where == Where::content) {
        hasContent_ = true;
        content_ = raw;
        contentEscaped_ = escaped;
        other_ = false;
      }
      return true;
    }
    bool ok = false;
    bool isNull = false;
    if (ch == u't') {
      ok = literal(QLatin1StringView("true"));
    } else if (ch == u'f') {
      ok = literal(QLatin1StringView("false"));
    } else if (ch == u'n') {
      ok = isNull = literal(QLatin1StringView("null"));
    } else {
      ok = number();
    }
    if (ok && where == Where::content) {
      hasContent_ = false;
      other_ = !isNull;
    }
    return ok;
  }
  bool object(Where where, int depth) {
    ++i_;
    skipSpace();
    if (at(u'}')) {
      ++i_;
      return true;
    }
    for (;;) {
      skipSpace();
      View key;
      bool escaped = false;
      if (!at(u'"') || !string(key, escaped)) return false;
      skipSpace();
      if (!at(u':')) return false;
      ++i_;
      skipSpace();
      Where child = Where::none;
      if (where == Where::root && keyIs(key, escaped, QLatin1StringView("choices"))) child = Where::choices;
      if (where == Where::firstChoice && keyIs(key, escaped, QLatin1StringView("delta"))) child = Where::delta;
      if (where == Where::delta && keyIs(key, escaped, QLatin1StringView("content"))) child = Where::content;
      if (!value(child, depth + 1)) return false;
      skipSpace();
      if (at(u',')) {
        ++i_;
        continue;
      }
      if (!at(u'}')) return false;
      ++i_;
      return true;
    }
  }
  bool array(Where where, int depth) {
    ++i_;
    skipSpace();
    if (at(u']')) {
      ++i_;
      return true;
    }
    for (int index = 0;; ++index) {
      skipSpace();
      const Where child = where == Where::choices && index == 0 ? Where::firstChoice : Where::none;
      if (!value(child, depth + 1)) return false;
      skipSpace();
      if (at(u',')) {
        ++i_;
        continue;
      }
      if (!at(u']')) return false;
      ++i_;
      return true;
    }
  }
  static bool isHex(char16_t ch) {
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
  }
  static int hexValue(View raw, qsizetype from) {
    int v = 0;
    for (qsizetype k = from; k < from + 4; ++k) {
      const char16_t ch = Chars::at(raw, k);
      v = v * 16 + (ch <= u'9' ? ch - u'0' : (ch | 0x20) - u'a' + 10);
    }
    return v;
  }
  // A string from its opening quote: its raw text between the quotes, checked
  // as the JSON grammar asks (escapes, surrogate pairs, no control character).
  bool string(View& raw, bool& escaped) {
    const qsizetype from = ++i_;
    escaped = false;
    while (i_ < s_.size()) {
      skipPlainBytes();
      if (i_ >= s_.size()) break;
      const char16_t ch = c(i_);
      if (ch == u'"') {
        raw = s_.sliced(from, i_ - from);
        ++i_;
        return true;
      }
      if (ch < 0x20) return false;
      if (ch != u'\\') {
        ++i_;
        continue;
      }
      escaped = true;
      if (++i_ >= s_.size()) return false;
      const char16_t e = c(i_);
      if (e != u'u') {
        if (e != u'"' && e != u'\\' && e != u'/' && e != u'b' && e != u'f' && e != u'n' && e != u'r' && e != u't')
          return false;
        ++i_;
        continue;
      }
      const int unit = hexAt(i_ + 1);
      if (unit < 0) return false;
      i_ += 5;
      if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low half alone
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (s_.size() - i_ < 6 || c(i_) != u'\\' || c(i_ + 1) != u'u') return false;
        const int low = hexAt(i_ + 2);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        i_ += 6;
      }
    }
    return false;
  }
  int hexAt(qsizetype from) const {
    if (s_.size() - from < 4) return -1;
    for (qsizetype k = 0; k < 4; ++k)
      if (!isHex(c(from + k))) return -1;
    return hexValue(s_, from);
  }
  bool digitAt(qsizetype i) const { return i < s_.size() && c(i) >= u'0' && c(i) <= u'9'; }
  // A number as the grammar has it; one the full parser could find out of
  // range (an exponent, more than 15 digits) is left to it.
  bool number() {
    const qsizetype from = i_;
    if (at(u'-')) ++i_;
    if (at(u'0')) {
      ++i_;
    } else if (digitAt(i_) && c(i_) != u'0') {
      while (digitAt(i_)) ++i_;
    } else {
      return false;
    }
    if (at(u'.')) {
      ++i_;
      const qsizetype digits = i_;
      while (digitAt(i_)) ++i_;
      if (i_ == digits) return false;
    }
    if (at(u'e') || at(u'E') || i_ - from > 15) {
      unsure_ = true;
      return false;
    }
    return true;
  }
  // Decodes a checked string's raw text: runs between escapes whole.
  static void decodeInto(View raw, QString& out) {
    out.reserve(out.size() + raw.size());
    qsizetype run = 0;
    for (qsizetype k = 0; k < raw.size(); ++k) {
      if (Chars::at(raw, k) != u'\\') continue;
      if (k > run) Chars::appendRun(out, raw.sliced(run, k - run));
      const char16_t e = Chars::at(raw, ++k);
      switch (e) {
        case u'b':
          out.append(u'\b');
          break;
        case u'f':
          out.append(u'\f');
          break;
        case u'n':
          out.append(u'\n');
          break;
        case u'r':
          out.append(u'\r');
          break;
        case u't':
          out.append(u'\t');
          break;
        case u'u':
          out.append(QChar(char16_t(hexValue(raw, k + 1))));
          k += 4;
          break;
        default:
          out.append(QChar(e));
      }
      run = k + 1;
    }
    if (run < raw.size()) Chars::appendRun(out, raw.sliced(run));
  }

  View s_;
  qsizetype i_ = 0;
  bool unsure_ = false;
  bool other_ = false;
  bool hasContent_ = false;
  bool contentEscaped_ = false;
  View content_;
};

// The SAX read of an event's UTF-8 text; appends its delta.
bool appendBySax(QByteArrayView bytes, QString& out) {
  DeltaReader reader;
  if (!Json::sax_parse(bytes.begin(), bytes.end(), &reader)) return false;
  std::optional<QString> text;
  if (reader.other) {
    text = deltaOfDocument(bytes);
  } else if (reader.content && !reader.content->empty()) {
    text = QString::fromStdString(*reader.content);
  }
  if (!text) return false;
  out.append(*text);
  return true;
}

// The delta of an event's text (the line after "data: "), by the scanner or,
// where it is not sure, by the SAX read; `parsed` sees a scan the scanner was
// sure of.
template <typename Chars, typename OnParsed>
bool appendEventDelta(typename Chars::View payload, QString& out, OnParsed&& parsed) {
  DeltaScanner<Chars> scanner(payload);
  bool bySax = false;
  switch (scanner.run()) {
    case DeltaScanner<Chars>::Outcome::invalid:
      return false;
    case DeltaScanner<Chars>::Outcome::unsure:
      bySax = true;
      break;
    case DeltaScanner<Chars>::Outcome::parsed:
      bySax = scanner.other();
      break;
  }
  if (!bySax) {
    parsed(scanner);
    return scanner.appendContent(out);
  }
  if constexpr (std::is_same_v<Chars, Utf8Bytes>) {
    return appendBySax(payload, out);
  } else {
    return appendBySax(payload.toUtf8(), out);
  }
}

template <typename Chars>
bool appendEventDelta(typename Chars::View payload, QString& out) {
  return appendEventDelta<Chars>(payload, out, [](const DeltaScanner<Chars>&) {});
}

bool isAsciiSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// Where a line's bytes hold an event: its text after "data: ", none for every
// other line; `asText` when the line must be read as decoded text.
std::optional<QByteArrayView> eventOfLine(QByteArrayView line, bool& asText) {
  asText = false;
  qsizetype from = 0;
  qsizetype to = line.size();
  while (from < to && isAsciiSpace(line[from])) ++from;
  while (to > from && isAsciiSpace(line[to - 1])) --to;
  // A line that begins or ends in another character may hold a space the
  // text's trim takes (U+00A0, U+3000, ...): such a line is read as text.
  if (from < to &&
      (static_cast<unsigned char>(line[from]) >= 0x80 || static_cast<unsigned char>(line[to - 1]) >= 0x80)) {
    asText = true;
    return std::nullopt;
  }
  const QByteArrayView t = line.sliced(from, to - from);
  if (!t.startsWith("data: ")) return std::nullopt;
  const QByteArrayView p = t.sliced(6);
  if (p == QByteArrayView("[DONE]")) return std::nullopt;
  return p;
}

}  // namespace

std::optional<QString> LocalLlmService::parseSseLine(const QString& line) {
  QString text;
  if (!appendSseDelta(line, text)) return std::nullopt;
  return text;
}

bool LocalLlmService::appendSseDelta(QStringView line, QString& out) {
  const QStringView t = line.trimmed();
  if (!t.startsWith(QLatin1StringView("data: "))) return false;
  const QStringView p = t.sliced(6);
  if (p == QLatin1StringView("[DONE]")) return false;
  return appendEventDelta<Utf16Units>(p, out);
}

bool LocalLlmService::appendSseDelta(QByteArrayView line, QString& out) {
  bool asText = false;
  const std::optional<QByteArrayView> event = eventOfLine(line, asText);
  if (asText) return appendSseDelta(QStringView(decodeUtf8(line)), out);
  return event && appendEventDelta<Utf8Bytes>(*event, out);
}

namespace {

// Whether two runs of bytes are alike, a word at a time: the runs around a
// token's text are a few dozen bytes, read on every token.
Q_ALWAYS_INLINE bool sameBytes(const char* a, const char* b, qsizetype size) {
  std::uint64_t differ = 0;
  std::uint64_t x, y;
  if (size < 8) {
    for (qsizetype i = 0; i < size; ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
  }
  for (qsizetype i = 0; size - i > 8; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    differ |= x ^ y;
  }
  // The last word ends with the runs (it may overlap the one before).
  std::memcpy(&x, a + size - 8, 8);
  std::memcpy(&y, b + size - 8, 8);
  return (differ | (x ^ y)) == 0;
}

}  // namespace

bool SseDeltaReader::appendPlainOfShape(QByteArrayView line, QString& out) const {
  // The prefix opens with "d" and the bytes after end in what the event's
  // trim kept, so a line that begins and ends with them (a carriage return
  // aside) trims to itself and holds an event of the known shape.
  const char* const data = line.data();
  qsizetype size = line.size();
  if (size > 0 && data[size - 1] == '\r') --size;
  const qsizetype head = line_.size();
  const qsizetype tail = after_.size();
  const qsizetype length = size - head - tail;
  if (length <= 0 || !sameBytes(data + size - tail, after_.constData(), tail) ||
      !sameBytes(data, line_.constData(), head))
    return false;
  // The text between: plain bytes only (eight at a time), else it is read
  // with its escapes (or found not to close at the bytes after).
  const auto* const text = reinterpret_cast<const unsigned char*>(data + head);
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::uint64_t seen = 0;  // the high bits of every byte: text beyond ASCII
  qsizetype i = 0;
  const auto plainWord = [&](std::uint64_t word, std::uint64_t keep) {
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t slash = word ^ (ones * '\\');
    const std::uint64_t look = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((word - ones * 0x20) & ~word);
    seen |= word & keep;
    // A byte's mark can only be set falsely above a true one: the kept
    // bytes' marks are exact.
    return (look & highs & keep) == 0;
  };
  for (; length - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    if (!plainWord(word, ~std::uint64_t(0))) return false;
  }
  // The last bytes in one word read on into the bytes after, when there are
  // enough of them, and masked (the words are read little-endian).
  if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && i < length && length - i + tail >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    if (!plainWord(word, (std::uint64_t(1) << (8 * (length - i))) - 1)) return false;
    i = length;
  }
  for (; i < length; ++i) {
    const unsigned char b = text[i];
    if (b == '"' || b == '\\' || b < 0x20) return false;
    seen |= b;
  }
  const QByteArrayView raw(data + head, length);
  if (seen & highs) {
    appendUtf8(out, raw);
    return true;
  }
  // ASCII: widened in place (a token is a few characters, too few for the
  // library's own conversion to pay off).
  const qsizetype at = out.size();
  out.resize(at + length);
  char16_t* const into = reinterpret_cast<char16_t*>(out.data()) + at;
  for (qsizetype k = 0; k < length; ++k) into[k] = text[k];
  return true;
}

bool SseDeltaReader::append(QByteArrayView line, QString& out) {
  if (line.isEmpty()) return false;  // the blank line that ends each event
  if (!line_.isEmpty() && appendPlainOfShape(line, out)) return true;
  bool asText = false;
  const std::optional<QByteArrayView> event = eventOfLine(line, asText);
  if (asText) return LocalLlmService::appendSseDelta(QStringView(decodeUtf8(line)), out);
  if (!event) return false;
  const QByteArrayView p = *event;
  // The bytes around the content as in the last event read whole, and a
  // well-formed string between them that closes where they resume: the same
  // document with another text, so the same read with that text.
  if (!before_.isEmpty() && p.size() >= before_.size() + after_.size() && p.startsWith(before_) && p.endsWith(after_)) {
    DeltaScanner<Utf8Bytes> scanner(p);
    bool wellFormed = false;
    const bool found = scanner.appendStringBetween(before_.size() - 1, p.size() - after_.size(), out, wellFormed);
    if (wellFormed) return found;
  }
  return appendEventDelta<Utf8Bytes>(p, out, [this, p](const DeltaScanner<Utf8Bytes>& scanner) {
    const std::optional<QByteArrayView> content = scanner.contentText();
    before_.resize(0);
    after_.resize(0);
    line_.resize(0);
    if (!content) return;
    const qsizetype open = content->data() - p.data() - 1;
    const qsizetype close = open + 1 + content->size();
    if (open + 1 + (p.size() - close) > kMaxShapeBytes) return;
    before_.append(p.first(open + 1));
    after_.append(p.sliced(close));
    line_.append("data: ");
    line_.append(before_);
  });
}

void LocalLlmService::streamChat(const QString& endpoint, const QList<LocalChatMessage>& messages, const QString& model,
                                 const QString& sessionId, LocalLlmCallbacks callbacks) {
  cancel(sessionId);
  auto run = std::make_shared<Run>();
  run->sessionId = sessionId;
  run->callbacks = std::move(callbacks);
  runs_[sessionId] = run;

  Json body = Json::object();
  body["model"] = model.toStdString();
  Json list = Json::array();
  for (const LocalChatMessage& m : messages)
    list.push_back({{"role", m.role.toStdString()}, {"content", m.content.toStdString()}});
  body["messages"] = std::move(list);
  body["stream"] = true;

  QNetworkRequest request(QUrl(trimTrailingSlash(endpoint) + QStringLiteral("/v1/chat/completions")));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setRawHeader("Accept", "text/event-stream");
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  if (!network_) {
    fail(run, QStringLiteral("connection error: no network"));
    return;
  }
  // The context can hold whole earlier answers: written by the fast writer.
  QNetworkReply* reply = network_->post(request, jsonBytes(body));
  run->reply = reply;
  std::weak_ptr<Run> weak = run;
  run->connectTimer = clock_.singleShot(kConnectTimeoutMs, [this, weak] {
    if (auto r = weak.lock(); r && r->reply) {
      r->timedOut = true;
      r->reply->abort();
    }
  });
  run->idleTimer = clock_.createTimer();
  run->idleTimer->setSingleShot(true);
  connect(run->idleTimer.get(), &Timer::timeout, this, [weak] {
    if (auto r = weak.lock(); r && r->reply) {
      r->timedOut = true;
      r->reply->abort();
    }
  });
  run->idleTimer->start(idleTimeoutMs_);
  connect(reply, &QNetworkReply::metaDataChanged, this, [weak] {
    if (auto r = weak.lock()) r->connectTimer.reset();
  });
  connect(reply, &QNetworkReply::readyRead, this, [this, weak] {
    if (auto r = weak.lock()) onReadyRead(r);
  });
  connect(reply, &QNetworkReply::finished, this, [this, weak] {
    if (auto r = weak.lock()) onFinished(r);
  });
}

void LocalLlmService::cancel(const QString& sessionId) {
  const auto it = runs_.find(sessionId);
  if (it == runs_.end()) return;
  const std::shared_ptr<Run> run = it->second;
  runs_.erase(it);
  run->cancelled = true;
  if (run->reply) run->reply->abort();  // finished follows at once
}

void LocalLlmService::onReadyRead(const std::shared_ptr<Run>& run) {
  if (run->ended || !run->reply) return;
  run->connectTimer.reset();
  run->idleTimer->start(idleTimeoutMs_);
  const int status = run->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status < 200 || status >= 300) {
    run->reply->readAll();  // an error answer's body is not read
    return;
  }
  run->piece.clear();
  if (readAvailable(run)) deliver(run);
}

bool LocalLlmService::readAvailable(const std::shared_ptr<Run>& run) {
  // Read in pieces through one buffer, so a stream allocates nothing per read
  // and holds at most one piece besides the reply's own buffer.
  while (run->reply) {
    const qint64 want = std::min(run->reply->bytesAvailable(), kReadPieceBytes);
    if (want <= 0) return true;
    run->readBuffer.resize(want);  // the capacity stays
    const qint64 got = run->reply->read(run->readBuffer.data(), want);
    if (got <= 0) return true;
    bool tooLong = false;
    run->splitter.addBytes(QByteArrayView(run->readBuffer.constData(), got), [&](QByteArrayView line) {
      if (!run->deltas.append(line, run->piece)) return true;
      tooLong = run->buffer.size() + run->piece.size() > kMaxAnswerChars;
      return !tooLong;
    });
    if (run->splitter.failed()) {
      fail(run, QStringLiteral("malformed UTF-8 in the event stream"));
      return false;
    }
    if (tooLong) {
      fail(run, QStringLiteral("answer too long"));
      return false;
    }
  }
  return true;
}

void LocalLlmService::deliver(const std::shared_ptr<Run>& run) {
  // The deltas of one read reach the caller together.
  if (run->piece.isEmpty() || run->ended) return;
  run->buffer += run->piece;
  if (run->callbacks.onDelta) run->callbacks.onDelta(run->piece);
}

void LocalLlmService::fail(const std::shared_ptr<Run>& run, const QString& why) {
  run->failure = why;
  if (run->reply && run->reply->isRunning()) {
    run->reply->abort();  // finished reports the failure
    return;
  }
  onFinished(run);
}

void LocalLlmService::onFinished(const std::shared_ptr<Run>& run) {
  if (run->ended) return;
  const QString& sid = run->sessionId;
  QNetworkReply* reply = run->reply;
  const auto error = reply ? reply->error() : QNetworkReply::NoError;
  const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
  std::optional<QString> failure = run->failure;
  bool done = false;
  if (!failure && run->cancelled) {
    diagnosticLog(QStringLiteral("LocalLlmService: inference cancelled for session=") + sid);
    done = !run->buffer.isEmpty();
    if (!done) {
      end(run);
      return;
    }
  } else if (!failure && run->timedOut) {
    failure = QStringLiteral("connection timeout");
  } else if (!failure && status >= 300) {
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    failure = QStringLiteral("HTTP %1: %2").arg(status).arg(reason);
  } else if (!failure && error != QNetworkReply::NoError) {
    switch (error) {
      case QNetworkReply::TimeoutError:
        failure = QStringLiteral("connection timeout");
        break;
      case QNetworkReply::ConnectionRefusedError:
      case QNetworkReply::RemoteHostClosedError:
      case QNetworkReply::HostNotFoundError:
      case QNetworkReply::TemporaryNetworkFailureError:
      case QNetworkReply::NetworkSessionFailedError:
      case QNetworkReply::UnknownNetworkError:
        failure = QStringLiteral("connection error: ") + reply->errorString();
        break;
      default:
        failure = reply->errorString();
    }
  } else if (!failure) {
    // What the reply still holds, then the last line without a break.
    run->piece.clear();
    if (!readAvailable(run) || run->ended) return;  // the failure has ended the run
    deliver(run);
    run->piece.clear();
    bool tooLong = false;
    run->splitter.close([&](QByteArrayView line) {
      if (run->deltas.append(line, run->piece)) tooLong = run->buffer.size() + run->piece.size() > kMaxAnswerChars;
      return true;
    });
    if (run->splitter.failed()) {
      failure = QStringLiteral("malformed UTF-8 in the event stream");
    } else if (tooLong) {
      failure = QStringLiteral("answer too long");
    } else {
      deliver(run);
      if (run->ended) return;
      failure = run->failure;
      done = !failure;
    }
  }
  if (failure) {
    diagnosticLog(QStringLiteral("LocalLlmService: error for session=") + sid + QStringLiteral(": ") + *failure);
  }
  LocalLlmCallbacks callbacks = run->callbacks;
  const QString text = run->buffer;
  end(run);
  if (done && callbacks.onDone) {
    callbacks.onDone(text);
  } else if (failure && callbacks.onError) {
    callbacks.onError(*failure);
  }
}

void LocalLlmService::end(const std::shared_ptr<Run>& run) {
  run->ended = true;
  run->connectTimer.reset();
  if (run->idleTimer) run->idleTimer->stop();
  if (const auto it = runs_.find(run->sessionId); it != runs_.end() && it->second == run) runs_.erase(it);
  if (run->reply) run->reply->deleteLater();
}

}  // namespace nolu
