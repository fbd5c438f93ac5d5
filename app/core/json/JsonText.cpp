#include "core/json/JsonText.h"

#include "core/DiagnosticLog.h"

#include <string>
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

QString contextField(QStringView context) { return context.isEmpty() ? QStringLiteral("-") : context.toString(); }

std::optional<Json> parseLogged(std::string_view text, QStringView context) {
  if (!nestingWithinLimit(text)) {
    diagnosticLog(QStringLiteral("[Json][parse] failed context=%1 error=too_deep length=%2")
                      .arg(contextField(context))
                      .arg(text.size()));
    return std::nullopt;
  }
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    diagnosticLog(QStringLiteral("[Json][parse] failed context=%1 error=parse_error.%2 byte=%3 length=%4")
                      .arg(contextField(context))
                      .arg(e.id)
                      .arg(e.byte)
                      .arg(text.size()));
  } catch (const Json::exception& e) {
    diagnosticLog(QStringLiteral("[Json][parse] failed context=%1 error=exception.%2 length=%3")
                      .arg(contextField(context))
                      .arg(e.id)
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

// Builds the value of a JSON text from the parser's events. Unlike the
// library's own builder it collects each map's and list's members first and
// allocates the container once at its final size (a push frame's maps
// otherwise grow, and copy their members, four or five times). Members of
// one map keep their order; a repeated key keeps its first place and takes
// the last value, as with the library's builder. Nesting deeper than
// kMaxJsonDepth stops the parse.
class DomBuilder {
 public:
  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)); }
  bool string(Json::string_t& value) { return put(Json(value)); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(true); }
  bool key(Json::string_t& key) {
    keys_.push_back(key);
    return true;
  }
  bool end_object() {
    const Open o = open_.back();
    open_.pop_back();
    Json value(Json::value_t::object);
    Json::object_t& map = *value.get_ptr<Json::object_t*>();
    map.reserve(values_.size() - o.values);
    for (size_t v = o.values, k = o.keys; v < values_.size(); ++v, ++k) {
      auto [it, inserted] = map.emplace(keys_[k], std::move(values_[v]));
      if (!inserted) it->second = std::move(values_[v]);
    }
    values_.erase(values_.begin() + std::ptrdiff_t(o.values), values_.end());
    keys_.erase(keys_.begin() + std::ptrdiff_t(o.keys), keys_.end());
    return put(std::move(value));
  }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() {
    const Open o = open_.back();
    open_.pop_back();
    Json value(Json::value_t::array);
    Json::array_t& list = *value.get_ptr<Json::array_t*>();
    list.reserve(values_.size() - o.values);
    for (size_t v = o.values; v < values_.size(); ++v) list.push_back(std::move(values_[v]));
    values_.erase(values_.begin() + std::ptrdiff_t(o.values), values_.end());
    return put(std::move(value));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // The value after a successful parse; leaves the builder empty.
  Json take() {
    Json value = std::move(values_.front());
    clear();
    return value;
  }
  // Empties the builder; keeps a moderate amount of its storage for the
  // next text.
  void clear() {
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
  };

  bool open(bool) {
    if (open_.size() >= size_t(kMaxJsonDepth)) return false;
    open_.push_back({values_.size(), keys_.size()});
    return true;
  }
  bool put(Json value) {
    values_.push_back(std::move(value));
    return true;
  }

  std::vector<Json> values_;  // finished values not yet in their container
  std::vector<Json::string_t> keys_;
  std::vector<Open> open_;
};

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

std::optional<Json> tryParseJson(std::string_view text) {
  // One builder per thread keeps its scratch storage between texts; a parse
  // never calls back into this function.
  thread_local DomBuilder builder;
  builder.clear();  // in case a failed allocation left it half full
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
  if (!parsed) {
    builder.clear();
    return std::nullopt;
  }
  return builder.take();
}

std::string jsonString(const Json& value, int indent) {
  return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

QByteArray jsonBytes(const Json& value, int indent) { return QByteArray::fromStdString(jsonString(value, indent)); }

QString jsonText(const Json& value, int indent) { return QString::fromStdString(jsonString(value, indent)); }

}  // namespace nolu
