/*
 * Parses three Mermaid kinds built from plain statement lines: timelines, user journeys and git
 * graphs. Each parser passes forEachStatement a lambda that fills the model through captured
 * state, and checks only after the pass whether enough was found. In timelines and journeys the
 * keyword lines are tested before the looser forms, so the order of the branches matters. Lines
 * that fit no form are dropped without an error.
 */
#include <QSet>

#include "mermaid/parser/kinds/MermaidKindParsers.h"
#include "mermaid/parser/kinds/MermaidLineRules.h"
#include "mermaid/parser/models/ChatMermaidSequences.h"
#include "mermaid/parser/text/MermaidRegex.h"
#include "mermaid/parser/text/MermaidText.h"

namespace nolu::mermaid {

namespace {

// Blank pieces are left out, so "a : : b" gives just "a" and "b".
std::vector<QString> colonPieces(QStringView text) {
  std::vector<QString> out;
  for (QStringView piece : splitAt(text, QChar(u':'))) {
    const QStringView t = trimmed(piece);
    if (!t.isEmpty()) out.push_back(t.toString());
  }
  return out;
}

// Cuts off options after a name: "dev order: 2" gives "dev".
QString upToFirstSpace(QStringView text) {
  const QStringView t = trimmed(text);
  const qsizetype space = t.indexOf(u' ');
  return (space < 0 ? t : t.left(space)).toString();
}

// The pattern must have the wanted value as its first group.
std::optional<QString> quotedAttribute(const MermaidRegex& pattern, QStringView line) {
  const auto m = pattern.search(line);
  return m ? std::optional(m.text(1)) : std::nullopt;
}

}  // namespace

ChatMermaidParseResult parseMermaidTimeline(const MermaidLines& lines) {
  auto d = std::make_shared<ChatMermaidTimeline>();
  // Sections are gathered here first, so that those without periods can be left out of the model
  // at the end.
  std::vector<ChatMermaidTimelineSection> sections;
  forEachStatement(lines, [&](QStringView line) {
    if (const auto rest = afterKeyword(line, "title ")) {
      d->title = trimmed(*rest).toString();
    } else if (const auto rest = afterKeyword(line, "section ")) {
      sections.push_back({trimmed(*rest).toString(), {}});
    } else if (line.startsWith(u':')) {
      // A line that starts with a colon adds events to the latest period of the current section.
      // Without such a period it is dropped.
      if (sections.empty() || sections.back().periods.empty()) return;
      for (QString& event : colonPieces(line.mid(1))) sections.back().periods.back().events.push_back(std::move(event));
    } else {
      // The first colon ends the label: "2004 : Launch : Growth" gives the period "2004" with the
      // events "Launch" and "Growth".
      const qsizetype colon = line.indexOf(u':');
      const QStringView label = trimmed(colon < 0 ? line : line.left(colon));
      if (label.isEmpty()) return;
      // Periods that come before any section line go into a section without a name.
      if (sections.empty()) sections.push_back({QString(), {}});
      sections.back().periods.push_back(
          {label.toString(), colon < 0 ? std::vector<QString>() : colonPieces(line.mid(colon + 1))});
    }
  });
  for (ChatMermaidTimelineSection& s : sections)
    if (!s.periods.empty()) d->sections.push_back(std::move(s));
  if (d->sections.empty()) return ChatMermaidParseResult::failure(QStringLiteral("timeline has no periods"));
  return ChatMermaidParseResult::success(std::move(d));
}

ChatMermaidParseResult parseMermaidJourney(const MermaidLines& lines) {
  // The greedy name reaches to the last colon that still leaves a score, so "Write: draft: 4: Ann,
  // Bob" gives the name "Write: draft", score 4 and two actors.
  static const MermaidRegex task("^(.+):\\s*(\\d)\\s*:\\s*(.+)$");
  auto d = std::make_shared<ChatMermaidJourney>();
  forEachStatement(lines, [&](QStringView line) {
    if (const auto rest = afterKeyword(line, "title ")) {
      d->title = trimmed(*rest).toString();
    } else if (const auto rest = afterKeyword(line, "section ")) {
      d->sections.push_back({trimmed(*rest).toString(), {}});
    } else if (const auto m = task.search(line)) {
      if (d->sections.empty()) d->sections.push_back({QString(), {}});
      // The score is a single digit forced into 1 to 5, so 0 becomes 1 and 9 becomes 5.
      ChatMermaidJourneyTask t{
          trimmed(m.group(1)).toString(), std::clamp(m.group(2).front().unicode() - u'0', 1, 5), {}};
      for (QStringView actor : splitAt(m.group(3), QChar(u',')))
        if (const QStringView a = trimmed(actor); !a.isEmpty()) t.actors.push_back(a.toString());
      d->sections.back().tasks.push_back(std::move(t));
    }
  });
  // A section without tasks is enough here, whereas a timeline needs at least one period.
  if (d->sections.empty()) return ChatMermaidParseResult::failure(QStringLiteral("journey has no sections"));
  return ChatMermaidParseResult::success(std::move(d));
}

ChatMermaidParseResult parseMermaidGitGraph(const MermaidLines& lines) {
  static const MermaidRegex tag("tag:\\s*\"([^\"]+)\"");
  static const MermaidRegex id("id:\\s*\"([^\"]+)\"");
  auto d = std::make_shared<ChatMermaidGitGraph>();
  // The main branch exists from the start and counts towards the branch limit.
  d->branches.push_back(QStringLiteral("main"));
  QString current = QStringLiteral("main");
  qint64 counter = 0;
  // A return inside the lambdas ends only one statement, so this flag carries the overflow out.
  // Once it is set, later statements are skipped and the parse fails.
  bool tooMany = false;
  // Holds the same names as the branch list, for lookup without a walk. A new name must go into
  // both.
  QSet<QString> declared{d->branches.front()};
  auto declare = [&](const QString& branch) {
    if (declared.contains(branch)) return;
    if (d->branches.size() >= size_t(kMaxMermaidGitBranches)) {
      tooMany = true;
      return;
    }
    declared.insert(branch);
    d->branches.push_back(branch);
  };
  auto commit = [&](ChatMermaidGitCommit c) {
    if (d->commits.size() >= size_t(kMaxMermaidGitCommits)) {
      tooMany = true;
      return;
    }
    d->commits.push_back(std::move(c));
  };
  forEachStatement(lines, [&](QStringView line) {
    if (tooMany) return;
    if (line.startsWith(QLatin1StringView("commit"))) {
      // The counter moves only when a name is made up: a commit without an id, one with id "x" and
      // another without give "c0", "x" and "c1". Merges draw on the same counter.
      std::optional<QString> custom = quotedAttribute(id, line);
      commit(
          {custom ? *custom : QStringLiteral("c%1").arg(counter++), current, quotedAttribute(tag, line), std::nullopt});
    } else if (const auto rest = afterKeyword(line, "branch ")) {
      declare(upToFirstSpace(*rest));
    } else if (const auto rest = afterKeyword(line, "checkout ")) {
      // Checking out an unknown name declares it, so the current branch is in the list unless the
      // limit was hit, and then the parse fails anyway.
      current = trimmed(*rest).toString();
      declare(current);
    } else if (const auto rest = afterKeyword(line, "merge ")) {
      // The merge is stored as a commit on the current branch, with the merged branch as its last
      // field.
      commit({QStringLiteral("c%1").arg(counter++), current, quotedAttribute(tag, line), upToFirstSpace(*rest)});
    }
  });
  if (tooMany) return ChatMermaidParseResult::failure(QStringLiteral("git graph has too many commits or branches"));
  if (d->commits.empty()) return ChatMermaidParseResult::failure(QStringLiteral("git graph has no commits"));
  return ChatMermaidParseResult::success(std::move(d));
}

}  // namespace nolu::mermaid
