#pragma once

#include <QStringView>
#include <vector>

#include "mermaid/parser/ChatMermaidDiagram.h"

// The parsers of the diagram kinds. Each receives the lines of the text after
// the front matter (right-trimmed, none blank), header first, and reads or
// skips the header itself; the mindmap parser receives the whole normalised
// text, the flowchart parser its statements from the header statement on.
namespace nolu::mermaid {

using MermaidLines = std::vector<QStringView>;

ChatMermaidParseResult parseMermaidSequence(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidState(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidGantt(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidClass(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidEr(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidRequirement(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidPie(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidMindmap(QStringView normalisedText);
ChatMermaidParseResult parseMermaidJourney(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidGitGraph(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidXyChart(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidTimeline(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidQuadrant(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidSankey(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidRadar(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidKanban(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidTreemap(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidBlock(const MermaidLines& lines);
ChatMermaidParseResult parseMermaidPacket(const MermaidLines& lines);

}  // namespace nolu::mermaid
