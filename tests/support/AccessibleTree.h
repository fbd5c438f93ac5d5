#pragma once

// The accessibility tree of a window as a screen reader reads it (through
// QAccessible, which the platform bridges serve), and the checks every page
// must pass: each control named, no label posing as a focus stop, no glyph
// read out as text, and the Tab chain as a keyboard user walks it.
#include <QAccessible>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

class QObject;
class QQuickItem;
class QQuickWindow;
class QWindow;

namespace nolu::test {

struct AccessibleNode {
  QAccessible::Role role = QAccessible::NoRole;
  QString name;
  QAccessible::State state;
  // Watched: a page may drop the object between the walk and a later look.
  QPointer<QObject> object;
  int depth = 0;
  // Its parent lists it among its children (screen readers walk both ways).
  bool parentListsIt = true;
};

// Turns the accessibility layer on, as a running screen reader does; Qt
// Quick items only build their accessible side while it is on.
void enableAccessibility();

// The shown nodes under the window, depth first; hidden branches are left out.
std::vector<AccessibleNode> accessibleTree(QWindow* window);

// "PushButton \"Sign in\" [disabled]" and the like, for failure messages.
QString describe(const AccessibleNode& node);
QString describeTree(const std::vector<AccessibleNode>& nodes);

// What a screen reader user would stumble on: interactive controls, popup
// menus and dialogs without a name, names that read out raw markdown, static texts that claim to be focusable,
// one-character texts (a glyph standing in for an icon), a node its parent does not list, and a shown control (button,
// field, combo box, or any item on the Tab chain) that is missing from the tree.
QStringList accessibilityFaults(QQuickWindow* window, const std::vector<AccessibleNode>& nodes);

// The first shown node with this role and name, or null.
const AccessibleNode* findNode(const std::vector<AccessibleNode>& nodes, QAccessible::Role role, const QString& name);

// Presses Tab up to `steps` times from the current focus and lists each stop
// as "<role> <name>", stopping when the chain comes back to its start.
QStringList tabChain(QQuickWindow* window, int steps = 60);

// Runs an accessible action (press, toggle, …) on the object the way an
// assistive tool does. False when the object offers no such action.
bool doAccessibleAction(QObject* object, const QString& action);

// The audit every page must pass (as gtest expectations): no faults, every
// enabled focusable node on the Tab chain (a tab when a tab of its row is),
// and the chain passing
// `orderedStops` (accessible names) in this order.
void auditAccessiblePage(QQuickWindow* window, const QStringList& orderedStops);

}  // namespace nolu::test
