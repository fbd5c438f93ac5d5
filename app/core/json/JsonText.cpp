#include "core/json/JsonText.h"

#include "core/DiagnosticLog.h"
#include "core/json/JsonLimits.h"
#include "core/text/Utf8.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nolu {
namespace {

// Counts bracket nesting outside strings; cheaper than a parser callback and
// enough to keep recursive writers off an attacker-sized stack.
bool nestingWithinLimit(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Builds the value of a JSON text from the parser's events. Unlike the
// library's own builder it collects each map's and list's members first and
// allocates the container once at its final size (a push frame's maps
// otherwise grow, and copy their members, four or five times). Members of
// one map keep their order; a repeated key keeps its first place and takes
// the last value, as with the library's builder. Nesting deeper than
// kMaxJsonDepth stops the parse.
class DomBuilder {
 public:
  bool null() { return skipsValue() || put(Json(nullptr)); }
  bool boolean(bool value) { return skipsValue() || put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return skipsValue() || put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return skipsValue() || put(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return skipsValue() || put(Json(value)); }
  bool string(Json::string_t& value) { return skipsValue() || put(Json(value)); }
  bool binary(Json::binary_t& value) { return skipsValue() || put(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return enter(false); }
  bool key(Json::string_t& key) {
    if (skipping_ > 0) return true;
    if (!roomForMember()) return false;
    keys_.push_back(key);
    return true;
  }
  // The same, taking the text over (the fast reader's own buffers).
  bool ownedString(Json::string_t&& value) { return skipsValue() || put(Json(std::move(value))); }
  bool ownedKey(Json::string_t&& key) {
    if (skipping_ > 0) return true;
    if (!roomForMember()) return false;
    keys_.push_back(std::move(key));
    return true;
  }
  bool end_object() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    const Open o = open_.back();
    open_.pop_back();
    Json value(Json::value_t::object);
    Json::object_t& map = *value.get_ptr<Json::object_t*>();
    const size_t count = values_.size() - o.values;
    // Reserved in full: the index below points into the members' keys, which
    // must not move while it is used.
    map.reserve(count);
    if (count <= kLinearKeyLookup) {
      for (size_t v = o.values, k = o.keys; v < values_.size(); ++v, ++k) {
        // A repeated key keeps its first place and takes the last value; a
        // new one moves its text in.
        auto it = std::find_if(map.begin(), map.end(), [&](const auto& member) { return member.first == keys_[k]; });
        if (it != map.end()) {
          it->second = std::move(values_[v]);
        } else {
          map.Json::object_t::Container::emplace_back(std::move(keys_[k]), std::move(values_[v]));
        }
      }
    } else {
      // Many members: repeated keys are found by hash, so a hostile frame
      // costs linear time instead of quadratic.
      std::unordered_map<std::string_view, size_t> index;
      index.reserve(count);
      for (size_t v = o.values, k = o.keys; v < values_.size(); ++v, ++k) {
        if (auto found = index.find(keys_[k]); found != index.end()) {
          (map.begin() + std::ptrdiff_t(found->second))->second = std::move(values_[v]);
          continue;
        }
        map.Json::object_t::Container::emplace_back(std::move(keys_[k]), std::move(values_[v]));
        index.emplace(map.back().first, map.size() - 1);
      }
    }
    values_.erase(values_.begin() + std::ptrdiff_t(o.values), values_.end());
    keys_.erase(keys_.begin() + std::ptrdiff_t(o.keys), keys_.end());
    return put(std::move(value));
  }
  bool start_array(std::size_t) { return enter(true); }
  bool end_array() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    const Open o = open_.back();
    open_.pop_back();
    Json value(Json::value_t::array);
    Json::array_t& list = *value.get_ptr<Json::array_t*>();
    list.reserve(values_.size() - o.values);
    for (size_t v = o.values; v < values_.size(); ++v) list.push_back(std::move(values_[v]));
    values_.erase(values_.begin() + std::ptrdiff_t(o.values), values_.end());
    return put(std::move(value));
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    failure_ = {dynamic_cast<const Json::parse_error*>(&error) != nullptr, error.id, position};
    return false;
  }

  // Why the last parse stopped: the parser's error (kind, id, offset), or
  // none when the builder refused (too deep, too many members).
  struct Failure {
    bool parseError = false;
    int id = 0;
    std::size_t byte = 0;
  };
  std::optional<Failure> failure() const { return failure_; }

  // The value after a successful parse; leaves the builder empty.
  Json take() {
    Json value = std::move(values_.front());
    clear();
    return value;
  }
  // Every list keeps at most this many elements; the rest are read past
  // without being built. Unbounded by default.
  void setArrayLimit(size_t limit) { arrayLimit_ = limit; }

  // Empties the builder; keeps a moderate amount of its storage for the
  // next text.
  void clear() {
    failure_.reset();
    skipping_ = 0;
    values_.clear();
    keys_.clear();
    open_.clear();
    constexpr size_t kKeptSlots = 4096;
    if (values_.capacity() > kKeptSlots) values_.shrink_to_fit();
    if (keys_.capacity() > kKeptSlots) keys_.shrink_to_fit();
    if (open_.capacity() > size_t(kMaxJsonDepth) + 1) open_.shrink_to_fit();
  }

 private:
  struct Open {
    size_t values;  // where this container's members start in values_
    size_t keys;    // where its keys start in keys_
    bool list = false;
  };

  static constexpr size_t kLinearKeyLookup = 16;

  bool open(bool list) {
    if (open_.size() >= size_t(kMaxJsonDepth)) return false;
    open_.push_back({values_.size(), keys_.size(), list});
    return true;
  }
  // A full list takes no more elements: a plain one is dropped, a container
  // read past (with everything in it).
  bool listIsFull() const {
    return skipping_ == 0 && !open_.empty() && open_.back().list && values_.size() - open_.back().values >= arrayLimit_;
  }
  bool skipsValue() const { return skipping_ > 0 || listIsFull(); }
  // A container opens, or is read past inside a skipped element; either way
  // nesting past kMaxJsonDepth stops the parse.
  bool enter(bool list) {
    if (skipping_ == 0 && !listIsFull()) return open(list);
    if (open_.size() + skipping_ >= size_t(kMaxJsonDepth)) return false;
    ++skipping_;
    return true;
  }
  // Keys of the innermost open map so far, against kMaxJsonObjectMembers.
  bool roomForMember() const {
    return open_.empty() || keys_.size() - open_.back().keys < size_t(kMaxJsonObjectMembers);
  }
  bool put(Json value) {
    values_.push_back(std::move(value));
    return true;
  }

  std::vector<Json> values_;  // finished values not yet in their container
  std::vector<Json::string_t> keys_;
  std::vector<Open> open_;
  std::optional<Failure> failure_;
  size_t arrayLimit_ = std::numeric_limits<size_t>::max();
  size_t skipping_ = 0;  // containers open inside a skipped element
};

// Reads the common JSON text (what the server and our own writer produce)
// straight into a DomBuilder, without the library's lexer: strings are copied
// in runs, numbers converted in place. It accepts a subset of what the
// library accepts and builds the same values; anything it does not take
// (invalid text, a byte order mark, a NUL after the value, a number outside
// the range of a double) is left to the library's parser, which then decides.
class FastReader {
 public:
  FastReader(std::string_view text, DomBuilder& builder)
      : p_(text.data()), end_(text.data() + text.size()), out_(builder) {}

  bool read() {
    skipBlanks();
    for (;;) {
      // A value.
      if (p_ == end_) return false;
      switch (*p_) {
        case '{':
          ++p_;
          if (!out_.start_object(0)) return false;
          skipBlanks();
          if (p_ != end_ && *p_ == '}') {
            ++p_;
            out_.end_object();
            break;
          }
          open_.push_back('{');
          if (!readKey()) return false;
          continue;
        case '[':
          ++p_;
          if (!out_.start_array(0)) return false;
          skipBlanks();
          if (p_ != end_ && *p_ == ']') {
            ++p_;
            out_.end_array();
            break;
          }
          open_.push_back('[');
          continue;
        case '"': {
          std::string text;
          if (!readString(text)) return false;
          out_.ownedString(std::move(text));
          break;
        }
        case 't':
          if (!literal("true")) return false;
          out_.boolean(true);
          break;
        case 'f':
          if (!literal("false")) return false;
          out_.boolean(false);
          break;
        case 'n':
          if (!literal("null")) return false;
          out_.null();
          break;
        default:
          if (!readNumber()) return false;
          break;
      }
      // After a value: the end of its container, the next member, or the
      // end of the text.
      for (;;) {
        skipBlanks();
        if (open_.empty()) return p_ == end_;
        if (p_ == end_) return false;
        const char c = *p_++;
        if (c == ',') {
          skipBlanks();
          if (open_.back() == '{' && !readKey()) return false;
          break;
        }
        if (c != (open_.back() == '{' ? '}' : ']')) return false;
        if (open_.back() == '{') {
          out_.end_object();
        } else {
          out_.end_array();
        }
        open_.pop_back();
      }
    }
  }

 private:
  void skipBlanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // A key, the colon and the blanks after it.
  bool readKey() {
    if (p_ == end_ || *p_ != '"') return false;
    std::string key;
    if (!readString(key)) return false;
    if (!out_.ownedKey(std::move(key))) return false;
    skipBlanks();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skipBlanks();
    return true;
  }

  static bool inRange(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

  // The length of the well-formed UTF-8 sequence at p_ (lead byte 0x80 or
  // above), or 0.
  size_t utf8Length() const {
    const auto* u = reinterpret_cast<const unsigned char*>(p_);
    const size_t left = size_t(end_ - p_);
    const unsigned char c = u[0];
    if (inRange(c, 0xC2, 0xDF)) return left >= 2 && inRange(u[1], 0x80, 0xBF) ? 2 : 0;
    if (inRange(c, 0xE0, 0xEF)) {
      if (left < 3) return 0;
      const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = c == 0xED ? 0x9F : 0xBF;
      return inRange(u[1], low, high) && inRange(u[2], 0x80, 0xBF) ? 3 : 0;
    }
    if (inRange(c, 0xF0, 0xF4)) {
      if (left < 4) return 0;
      const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
      return inRange(u[1], low, high) && inRange(u[2], 0x80, 0xBF) && inRange(u[3], 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u"; -1 when they are not.
  int readHex4() {
    if (end_ - p_ < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hexDigit(p_[i]);
      if (d < 0) return -1;
      value = value * 16 + d;
    }
    p_ += 4;
    return value;
  }

  static void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }

  // The escape after a backslash (p_ is past the backslash).
  bool readEscape(std::string& out) {
    if (p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(c);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u': {
        const int first = readHex4();
        if (first < 0 || inRange16(first, 0xDC00, 0xDFFF)) return false;
        std::uint32_t cp = std::uint32_t(first);
        if (inRange16(first, 0xD800, 0xDBFF)) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          const int second = readHex4();
          if (second < 0 || !inRange16(second, 0xDC00, 0xDFFF)) return false;
          cp = 0x10000 + ((std::uint32_t(first) - 0xD800) << 10) + (std::uint32_t(second) - 0xDC00);
        }
        appendUtf8(out, cp);
        return true;
      }
      default:
        return false;
    }
  }
  static bool inRange16(int v, int low, int high) { return v >= low && v <= high; }

  // A string (p_ at its opening quote) into out.
  bool readString(std::string& out) {
    ++p_;
    const char* run = p_;
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c == '\\') {
        out.append(run, p_);
        ++p_;
        if (!readEscape(out)) return false;
        run = p_;
      } else if (c < 0x20) {
        return false;
      } else if (c < 0x80) {
        ++p_;
      } else {
        const size_t n = utf8Length();
        if (n == 0) return false;
        p_ += n;
      }
    }
    return false;
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  // A number as the library reads it: an integer that fits is unsigned
  // (without a minus) or signed (with one), anything else a double.
  bool readNumber() {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !isDigit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    if (integer) {
      if (negative) {
        Json::number_integer_t value = 0;
        if (std::from_chars(start, p_, value).ec == std::errc()) return out_.number_integer(value);
      } else {
        Json::number_unsigned_t value = 0;
        if (std::from_chars(start, p_, value).ec == std::errc()) return out_.number_unsigned(value);
      }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(start, p_, value);
    if (error != std::errc() || end != p_) return false;  // out of range: the library decides
    return out_.number_float(value, empty_);
  }

  const char* p_;
  const char* end_;
  DomBuilder& out_;
  std::string open_;  // '{' or '[' for each open container
  const Json::string_t empty_;
};

// Parses a whole text into a value; on failure fills `failure` with the
// parser's error, or leaves it empty when the builder refused the text.
std::atomic<quint64> g_textParses{0};

std::optional<Json> parseText(std::string_view text, std::optional<DomBuilder::Failure>* failure = nullptr) {
  g_textParses.fetch_add(1, std::memory_order_relaxed);
  // One builder per thread keeps its scratch storage between texts; a parse
  // never calls back into this function.
  thread_local DomBuilder builder;
  builder.clear();  // in case a failed allocation left it half full
  if (FastReader(text, builder).read()) return builder.take();
  builder.clear();
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
  if (!parsed) {
    if (failure) *failure = builder.failure();
    builder.clear();
    return std::nullopt;
  }
  return builder.take();
}

QString contextField(QStringView context) { return context.isEmpty() ? QStringLiteral("-") : context.toString(); }

std::optional<Json> parseLogged(std::string_view text, QStringView context) {
  if (!nestingWithinLimit(text)) {
    diagnosticLog(QStringLiteral("[Json][parse] failed context=%1 error=too_deep length=%2")
                      .arg(contextField(context))
                      .arg(text.size()));
    return std::nullopt;
  }
  std::optional<DomBuilder::Failure> failure;
  if (std::optional<Json> value = parseText(text, &failure)) return value;
  if (!failure) {
    diagnosticLog(QStringLiteral("[Json][parse] failed context=%1 error=limit_exceeded length=%2")
                      .arg(contextField(context))
                      .arg(text.size()));
  } else if (failure->parseError) {
    diagnosticLog(QStringLiteral("[Json][parse] failed context=%1 error=parse_error.%2 byte=%3 length=%4")
                      .arg(contextField(context))
                      .arg(failure->id)
                      .arg(failure->byte)
                      .arg(text.size()));
  } else {
    diagnosticLog(QStringLiteral("[Json][parse] failed context=%1 error=exception.%2 length=%3")
                      .arg(contextField(context))
                      .arg(failure->id)
                      .arg(text.size()));
  }
  return std::nullopt;
}

std::optional<Json> objectOnly(std::optional<Json> value, QStringView context) {
  if (!value) return std::nullopt;
  if (!value->is_object()) {
    diagnosticLog(QStringLiteral("[Json][parse] not an object context=%1 type=%2")
                      .arg(contextField(context), QString::fromLatin1(value->type_name())));
    return std::nullopt;
  }
  return value;
}

std::string_view view(const QByteArray& bytes) { return {bytes.constData(), static_cast<size_t>(bytes.size())}; }

}  // namespace

std::optional<Json> parseJson(std::string_view text, QStringView context) { return parseLogged(text, context); }
std::optional<Json> parseJson(const QByteArray& text, QStringView context) { return parseLogged(view(text), context); }
std::optional<Json> parseJson(const QString& text, QStringView context) { return parseJson(text.toUtf8(), context); }

std::optional<Json> parseJsonObject(std::string_view text, QStringView context) {
  return objectOnly(parseLogged(text, context), context);
}
std::optional<Json> parseJsonObject(const QByteArray& text, QStringView context) {
  return objectOnly(parseLogged(view(text), context), context);
}
std::optional<Json> parseJsonObject(const QString& text, QStringView context) {
  return parseJsonObject(text.toUtf8(), context);
}

std::optional<Json> tryParseJson(std::string_view text) { return parseText(text); }

std::optional<Json> tryParseJsonKeepingLists(std::string_view text, size_t maxElements) {
  g_textParses.fetch_add(1, std::memory_order_relaxed);
  thread_local DomBuilder bounded;
  bounded.clear();
  bounded.setArrayLimit(maxElements);
  std::optional<Json> out;
  if (FastReader(text, bounded).read()) {
    out = bounded.take();
  } else {
    bounded.clear();
    if (Json::sax_parse(text.begin(), text.end(), &bounded)) out = bounded.take();
  }
  bounded.clear();
  return out;
}

quint64 jsonTextParses() { return g_textParses.load(std::memory_order_relaxed); }

namespace {

std::string libraryDump(const Json& value, int indent) {
  return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

// Where the run of bytes that need no escape (no quote, backslash or
// control character) ends, eight bytes at a time.
const char* skipUnescaped(const char* p, const char* end) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t slash = word ^ (ones * '\\');
    const std::uint64_t look =
        (((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((word - ones * 0x20) & ~word)) & highs;
    if (look) return p + std::countr_zero(look) / 8;
    p += 8;
  }
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '"' || c == '\\') return p;
    ++p;
  }
  return p;
}

// A string as the library writes it (ensure_ascii off): runs that need no
// escape are copied whole. Broken UTF-8 goes through the library, which
// replaces it.
void appendString(std::string& out, const std::string& s) {
  // Well-formed UTF-8 is what the library writes through unchanged.
  if (!isWellFormedUtf8(QByteArrayView(s.data(), qsizetype(s.size())))) {
    out += libraryDump(Json(s), -1);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (; (p = skipUnescaped(p, end)) < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default: {
        const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(u, sizeof u);
      }
    }
  }
  out.append(run, end);
  out.push_back('"');
}

// The compact form, the same bytes as the library's dump: the messages the
// link sends carry whole answers, which the library writes a byte at a time.
void appendCompact(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        appendString(out, key);
        out.push_back(':');
        appendCompact(out, member);
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& item : value) {
        if (!first) out.push_back(',');
        first = false;
        appendCompact(out, item);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::string:
      appendString(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::number_integer: {
      char digits[24];
      const auto r = std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>());
      out.append(digits, r.ptr);
      return;
    }
    case Json::value_t::number_unsigned: {
      char digits[24];
      const auto r = std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>());
      out.append(digits, r.ptr);
      return;
    }
    default:  // reals (the library's own shortest form), binary, discarded
      out += libraryDump(value, -1);
      return;
  }
}

}  // namespace

std::string jsonString(const Json& value, int indent) {
  if (indent >= 0) return libraryDump(value, indent);
  std::string out;
  appendCompact(out, value);
  return out;
}

QByteArray jsonBytes(const Json& value, int indent) { return QByteArray::fromStdString(jsonString(value, indent)); }

QString jsonText(const Json& value, int indent) { return QString::fromStdString(jsonString(value, indent)); }

}  // namespace nolu
