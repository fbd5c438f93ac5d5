/*
 * Walks a span's JSON recursively for the span sheet. One walk lists the content ids that still
 * lack a text, the next builds a copy with texts from an id-to-text map put in place, and the last
 * flattens a value into indented lines. The walks keep no state between calls and leave their
 * input unchanged. They share one nesting bound, past which each stops descending in its own way.
 */
#include "audit_skills/audit/AuditSpanJson.h"

#include "audit_skills/records/LooseJson.h"
#include "core/json/JsonReaders.h"

#include <QSet>

namespace nolu {
namespace {

// Spans come from outside: a bound on the nesting the sheet walks.
constexpr int kMaxDepth = 64;

// Visits a map before its children, so an outer id comes ahead of the ids nested in it. `seen` is
// shared by the whole walk, which keeps an id that several maps refer to from being listed twice.
// Anything nested more than 64 levels down adds no ids.
void collect(const Json& value, QStringList& out, QSet<QString>& seen, int depth) {
  if (depth > kMaxDepth) return;
  if (value.is_object()) {
    if (std::optional<QString> id = looseText(jsonField(value, "content_id"))) {
      const Json& content = jsonField(value, "content");
      if (content.is_null() && !seen.contains(*id)) {
        seen.insert(*id);
        out << *id;
      }
    }
    for (const auto& [key, item] : value.items()) collect(item, out, seen, depth + 1);
  } else if (value.is_array()) {
    for (const Json& item : value) collect(item, out, seen, depth + 1);
  }
}

// Rebuilds the value from the bottom up. Past the depth bound a subtree is copied as it is, so the
// ids in it stay unresolved but no data is lost.
Json resolve(const Json& value, const QHash<QString, QString>& loaded, int depth) {
  if (depth > kMaxDepth) return value;
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(resolve(item, loaded, depth + 1));
    return out;
  }
  if (!value.is_object()) return value;
  const std::optional<QString> id = looseText(jsonField(value, "content_id"));
  Json out = Json::object();
  for (const auto& [key, item] : value.items()) {
    // The map's own content is skipped here because the content_id step below writes it. Copying
    // it too could overwrite a loaded text when the key comes after the id.
    if (id && key == "content") continue;
    out[key] = resolve(item, loaded, depth + 1);
    if (id && key == "content_id") {
      // A loaded text wins over the map's own content and goes in as a plain string, without being
      // parsed or resolved further.
      if (auto it = loaded.constFind(*id); it != loaded.cend()) {
        out["content"] = it->toStdString();
      } else if (value.contains("content")) {
        out["content"] = resolve(value["content"], loaded, depth + 1);
      }
    }
  }
  return out;
}

// Appends lines in reading order. `key` is null for array items, which then get no name prefix.
// For {"a":[1]} at the root this gives five lines, and the one for 1 has depth 2 and path
// "$.a[0]".
void render(const Json& value, int depth, const QString& path, const QString* key, bool hasNext,
            std::vector<AuditJsonLine>& out) {
  const QString indent(depth * 2, QLatin1Char(' '));
  const QString prefix = key ? auditJsonEncode(Json(key->toStdString())) + QStringLiteral(": ") : QString();
  const QString comma = hasNext ? QStringLiteral(",") : QString();
  // Only a string under this key becomes a content line; a map, list or null there is laid out
  // like any other value.
  if (key && *key == QLatin1String("content") && value.is_string()) {
    AuditJsonLine line;
    line.isContent = true;
    line.contentText = QString::fromStdString(value.get<std::string>());
    line.text = indent + prefix + auditJsonEncode(value) + comma;
    line.depth = depth;
    line.path = path;
    line.comma = hasNext;
    out.push_back(std::move(line));
    return;
  }
  auto plain = [&](QString text) { out.push_back(AuditJsonLine{std::move(text), false, {}, depth, path, hasNext}); };
  // Too deep to open up: the rest of the branch goes on one line, so it is still shown in full.
  if (depth > kMaxDepth && (value.is_object() || value.is_array())) {
    plain(indent + prefix + auditJsonEncode(value) + comma);
    return;
  }
  if (value.is_object()) {
    plain(indent + prefix + QStringLiteral("{"));
    std::size_t i = 0;
    const std::size_t n = value.size();
    for (const auto& [k, item] : value.items()) {
      const QString childKey = QString::fromStdString(k);
      render(item, depth + 1, path + QLatin1Char('.') + childKey, &childKey, ++i < n, out);
    }
    out.push_back(AuditJsonLine{indent + QStringLiteral("}") + comma, false, {}, depth, path, hasNext});
    return;
  }
  if (value.is_array()) {
    plain(indent + prefix + QStringLiteral("["));
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < n; ++i)
      render(value[i], depth + 1, path + QStringLiteral("[%1]").arg(i), nullptr, i + 1 < n, out);
    out.push_back(AuditJsonLine{indent + QStringLiteral("]") + comma, false, {}, depth, path, hasNext});
    return;
  }
  plain(indent + prefix + auditJsonEncode(value) + comma);
}

}  // namespace

QStringList collectPendingContentIds(const Json& value) {
  QStringList out;
  QSet<QString> seen;
  collect(value, out, seen, 0);
  return out;
}

Json resolveAuditContent(const Json& value, const QHash<QString, QString>& loaded) { return resolve(value, loaded, 0); }

std::vector<AuditJsonLine> renderAuditJson(const Json& value, int depth, const QString& path, const QString* key,
                                           bool hasNext) {
  std::vector<AuditJsonLine> out;
  render(value, depth, path, key, hasNext, out);
  return out;
}

QString auditJsonEncode(const Json& value) {
  // The replace handler turns invalid UTF-8 into the replacement character, where the default
  // handler would throw.
  return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString auditJsonIndented(const Json& value) {
  return QString::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

}  // namespace nolu
