#pragma once

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

// Dates are calendar days (no time of day, no time zone), so a day is a day
// across a daylight saving change.
struct ChatMermaidGanttTask {
  std::optional<QString> id;
  QString name;  // not empty
  QDate start;
  int durationDays = 1;  // at least 1
  QDate end() const { return start.addDays(durationDays); }
};

struct ChatMermaidGanttSection {
  QString title;  // empty for the tasks written before any "section " line
  int index = 0;
  std::vector<ChatMermaidGanttTask> tasks;  // source order; may be empty
};

struct ChatMermaidGanttChart final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::gantt> {
  QString title;
  QString axisFormat = QStringLiteral("%m-%d");  // handed to the view unread
  QDate start;                                   // the earliest task start
  QDate end;                                     // the latest task end
  std::vector<ChatMermaidGanttSection> sections;
};

}  // namespace nolu
