#pragma once

#include "core/AppEnums.h"

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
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

// One node of the client's markdown tree: an immutable value once built.
// A document is a node of type `document` with empty attrs.
struct ChatMarkdownNode {
  ChatMarkdownNodeType type = ChatMarkdownNodeType::unknown;
  std::vector<ChatMarkdownNode> children;
  // Null until the first attribute is set (most nodes have none, and an
  // empty object costs an allocation per node); written out as {}.
  MarkdownJson attrs;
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
