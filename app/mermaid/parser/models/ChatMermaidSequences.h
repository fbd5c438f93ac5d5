#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "mermaid/parser/ChatMermaidDiagram.h"

namespace nolu {

struct ChatMermaidTimelinePeriod {
  QString label;
  std::vector<QString> events;
};

struct ChatMermaidTimelineSection {
  QString name;                                    // empty for periods written before any section
  std::vector<ChatMermaidTimelinePeriod> periods;  // at least one
};

struct ChatMermaidTimeline final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::timeline> {
  QString title;
  std::vector<ChatMermaidTimelineSection> sections;
};

struct ChatMermaidJourneyTask {
  QString name;
  int score = 1;  // 1..5
  std::vector<QString> actors;
};

struct ChatMermaidJourneySection {
  QString name;                               // empty for tasks written before any section
  std::vector<ChatMermaidJourneyTask> tasks;  // may be empty
};

struct ChatMermaidJourney final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::journey> {
  QString title;
  std::vector<ChatMermaidJourneySection> sections;
};

// At most this many commits and branches: a view's height grows with each
// commit and its width with each branch.
inline constexpr int kMaxMermaidGitCommits = 2000;
inline constexpr int kMaxMermaidGitBranches = 200;

struct ChatMermaidGitCommit {
  QString id;
  QString branch;  // current when the statement was read
  std::optional<QString> tag;
  std::optional<QString> mergedBranch;  // a merge commit's branch merged in
};

struct ChatMermaidGitGraph final : ChatMermaidDiagramOf<ChatMermaidDiagramKind::gitGraph> {
  std::vector<ChatMermaidGitCommit> commits;
  std::vector<QString> branches;  // first mention first; starts with "main"
};

}  // namespace nolu
