#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace nolu {

// The 20 diagram kinds, in the order the header line is tested.
enum class ChatMermaidDiagramKind {
  sequence,
  state,
  gantt,
  classDiagram,
  er,
  requirement,
  pie,
  mindmap,
  journey,
  gitGraph,
  xyChart,
  timeline,
  quadrant,
  sankey,
  radar,
  kanban,
  treemap,
  block,
  packet,
  flowchart,
};
inline constexpr int kChatMermaidDiagramKindCount = 20;

// The kind's name as its header writes it ("sequence", "gitGraph",
// "quadrantChart", "xychart"; "class", "er", "state" and "requirement" without
// "Diagram"): the "kind" member of a model's JSON.
const char* mermaidDiagramKindName(ChatMermaidDiagramKind kind);

// The common base of the 20 diagram models. A model is built once per parse
// and never changed; a view picks itself by the concrete type (`kind()` names
// it, `ChatMermaidParseResult::as<T>()` casts to it).
class ChatMermaidDiagram {
 public:
  virtual ~ChatMermaidDiagram() = default;
  virtual ChatMermaidDiagramKind kind() const = 0;

 protected:
  ChatMermaidDiagram() = default;
  ChatMermaidDiagram(const ChatMermaidDiagram&) = default;
  ChatMermaidDiagram& operator=(const ChatMermaidDiagram&) = default;
};

// The outcome of one parse: a model or a fixed English error text, exactly one.
struct ChatMermaidParseResult {
  std::shared_ptr<const ChatMermaidDiagram> diagram;
  std::optional<QString> error;

  static ChatMermaidParseResult success(std::shared_ptr<const ChatMermaidDiagram> diagram) {
    return {std::move(diagram), std::nullopt};
  }
  static ChatMermaidParseResult failure(QString error) { return {nullptr, std::move(error)}; }

  bool ok() const { return diagram != nullptr; }
  // The model as its concrete type, null for another kind or an error.
  template <typename T>
  const T* as() const {
    return diagram && diagram->kind() == T::kKind ? static_cast<const T*>(diagram.get()) : nullptr;
  }
};

// Every concrete model names its kind once.
template <ChatMermaidDiagramKind K>
class ChatMermaidDiagramOf : public ChatMermaidDiagram {
 public:
  static constexpr ChatMermaidDiagramKind kKind = K;
  ChatMermaidDiagramKind kind() const final { return K; }
};

}  // namespace nolu
