#include "core/json/JsonText.h"

#include "core/DiagnosticLog.h"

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
  if (!nestingWithinLimit(text)) return std::nullopt;
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string jsonString(const Json& value, int indent) {
  return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

QByteArray jsonBytes(const Json& value, int indent) { return QByteArray::fromStdString(jsonString(value, indent)); }

QString jsonText(const Json& value, int indent) { return QString::fromStdString(jsonString(value, indent)); }

}  // namespace nolu
