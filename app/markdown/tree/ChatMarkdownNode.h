#pragma once

#include "core/AppEnums.h"

#include <QString>
#include <QVarLengthArray>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nolu {

using MarkdownJson = nlohmann::ordered_json;

// The node types, features and severities are the ones QML sees (AppEnums).
inline constexpr int kChatMarkdownNodeTypeCount = 34;
inline constexpr int kChatMarkdownFeatureCount = 16;
static_assert(int(ChatMarkdownNodeType::unknown) + 1 == kChatMarkdownNodeTypeCount);
static_assert(int(ChatMarkdownFeature::html) + 1 == kChatMarkdownFeatureCount);

QString nodeTypeName(ChatMarkdownNodeType type);
std::optional<ChatMarkdownNodeType> nodeTypeFromName(const QString& name);
QString featureName(ChatMarkdownFeature feature);
std::optional<ChatMarkdownFeature> featureFromName(const QString& name);

struct ChatMarkdownSourceRange {
  qint64 start = 0;
  qint64 end = 0;
};

// A node's attributes, in the order they were set. What the tree builder
// sets (null, booleans, integers, text) is held in one short list, in place
// for a node's first attribute (most nodes with any have one: a text's
// text), else a single allocation for all of them; anything else a stored render
// or a caller may hold (fractions, lists, maps, attributes that are no map)
// keeps the whole as JSON. Written out, both are the same JSON object.
class ChatMarkdownAttrs {
 public:
  enum class Kind : std::uint8_t { null, boolean, integer, text };
  struct Entry {
    Entry() = default;
    explicit Entry(std::string_view k) : key(k) {}
    std::string key;
    Kind kind = Kind::null;
    bool boolean = false;
    qint64 integer = 0;
    std::string text;  // UTF-8
  };

  ChatMarkdownAttrs() = default;
  ChatMarkdownAttrs(const ChatMarkdownAttrs& other);
  ChatMarkdownAttrs& operator=(const ChatMarkdownAttrs& other);
  ChatMarkdownAttrs(ChatMarkdownAttrs&&) noexcept = default;
  // Not defaulted: Qt 6.4's QVarLengthArray move assignment drops the buffer
  // it held when both sides are on the heap.
  ChatMarkdownAttrs& operator=(ChatMarkdownAttrs&& other) noexcept;
  ~ChatMarkdownAttrs();
  // Any JSON value as the attributes (a map is read key by key; null is none).
  static ChatMarkdownAttrs fromJson(const MarkdownJson& json);
  ChatMarkdownAttrs& operator=(const MarkdownJson& json) { return *this = fromJson(json); }

  void set(std::string_view key, std::nullptr_t);
  void set(std::string_view key, bool value);
  void set(std::string_view key, qint64 value);
  void set(std::string_view key, int value) { set(key, qint64(value)); }
  void set(std::string_view key, std::string value);
  void set(std::string_view key, const char* value) { set(key, std::string(value)); }
  void set(std::string_view key, const MarkdownJson& value);

  // Room for `n` attributes set next (a node knows how many it takes).
  void reserve(std::size_t n) { entries_.reserve(qsizetype(n)); }
  // Nothing set: written as {}.
  bool empty() const { return entries_.empty() && !json_; }
  bool contains(std::string_view key) const;
  // The attribute as text: a string as it is, null or missing as "", any
  // other value as its JSON.
  QString text(std::string_view key) const;
  // Only when the attribute is a boolean / an integer / a number (a
  // fraction cut to its integer part).
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<qint64> integer(std::string_view key) const;
  std::optional<int> numberAsInt(std::string_view key) const;
  MarkdownJson toJson() const;

  // For writers: the JSON when the attributes are held as JSON, else null
  // and the list.
  const MarkdownJson* json() const { return json_.get(); }
  using Entries = QVarLengthArray<Entry, 1>;
  const Entries& entries() const { return entries_; }

 private:
  const Entry* find(std::string_view key) const;
  // The value of `key` when held as JSON and that JSON is a map.
  const MarkdownJson* jsonAt(std::string_view key) const;
  Entry& slot(std::string_view key);
  template <class V, class Fill>
  void store(std::string_view key, Kind kind, V& value, Fill&& fill);
  MarkdownJson valueOf(const Entry& e) const;
  void holdAsJson();

  Entries entries_;
  std::unique_ptr<MarkdownJson> json_;
};

// One node of the client's markdown tree: an immutable value once built.
// A document is a node of type `document` with empty attrs.
struct ChatMarkdownNode {
  ChatMarkdownNodeType type = ChatMarkdownNodeType::unknown;
  std::vector<ChatMarkdownNode> children;
  // Empty until the first attribute is set (most nodes have none); written
  // out as {}.
  ChatMarkdownAttrs attrs;
  std::optional<ChatMarkdownSourceRange> sourceRange;
  bool normalized = true;
  std::optional<QString> fallbackReason;

  MarkdownJson toJson() const;
  static ChatMarkdownNode fromJson(const MarkdownJson& json);
  // The attribute as text ("" when missing or null).
  QString attrText(const char* key) const;
};

// Text-level nodes: they flow inside a paragraph, heading or cell.
bool isInlineNodeType(ChatMarkdownNodeType type);

using ChatMarkdownDocument = ChatMarkdownNode;
ChatMarkdownDocument makeDocument(std::vector<ChatMarkdownNode> children);
// Reads a document; a stored non-document node becomes the only child.
ChatMarkdownDocument documentFromJson(const MarkdownJson& json);

struct ChatMarkdownSemantics {
  std::vector<ChatMarkdownFeature> features;  // in order of first appearance

  bool contains(ChatMarkdownFeature f) const;
  void add(ChatMarkdownFeature f);
  bool empty() const { return features.empty(); }
  static ChatMarkdownSemantics fromDocument(const ChatMarkdownDocument& document);
  MarkdownJson toJson() const;
  static ChatMarkdownSemantics fromJson(const MarkdownJson& json);
};

struct ChatMarkdownDiagnostic {
  ChatMarkdownValidationSeverity severity = ChatMarkdownValidationSeverity::warning;
  QString code;
  QString message;
};

struct ChatMarkdownValidationReport {
  std::vector<ChatMarkdownDiagnostic> diagnostics;
  bool hasErrors() const;
  bool has(const QString& code) const;
};

struct ChatMarkdownRenderResult {
  QString originalText;
  QString normalizedText;
  bool shouldUseMarkdown = false;
  std::optional<ChatMarkdownDocument> document;
  std::optional<ChatMarkdownSemantics> semantics;
  std::optional<ChatMarkdownValidationReport> validation;  // never stored

  // Compact JSON text, "version" 1, without the validation report.
  QString toJson() const;
  // The same JSON as UTF-8 (what is written out; no round trip through UTF-16).
  std::string toJsonUtf8() const;
  static std::optional<ChatMarkdownRenderResult> fromJson(const QString& payload);
  static ChatMarkdownRenderResult plainText(const QString& text);
};

using ChatMarkdownRenderResultPtr = std::shared_ptr<const ChatMarkdownRenderResult>;

}  // namespace nolu
