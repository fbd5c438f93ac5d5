#include "AccessibleTree.h"

#include <gtest/gtest.h>
#include <QMetaEnum>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

namespace nolu::test {

namespace {

QString roleName(QAccessible::Role role) {
  const QMetaEnum e = QMetaEnum::fromType<QAccessible::Role>();
  const char* key = e.valueToKey(role);
  return key ? QString::fromLatin1(key) : QString::number(int(role), 16);
}

// Containers a screen reader announces on entry (and scroll bars, which it
// offers to move): they need a name too.
bool isAnnouncedContainer(QAccessible::Role role) {
  return role == QAccessible::PopupMenu || role == QAccessible::Dialog || role == QAccessible::AlertMessage ||
         role == QAccessible::ScrollBar || role == QAccessible::Pane;
}

// Markup read out as it was typed: strong markers, image and link syntax,
// inline math, fences and table rows.
bool looksLikeRawMarkdown(const QString& name) {
  static const QRegularExpression markup(QStringLiteral(
      R"((\*\*|__)[^\s*_][^\n]*?(\*\*|__)|!?\[[^\]\n]*\]\([^)\n]*\)|\$[^$\s][^$\n]*[^$\s\\]\$|```|(^|\n)\s*\|.*\|\s*($|\n)|\|\s*:?-{3,})"));
  return markup.match(name).hasMatch();
}

bool isInteractive(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::ComboBox:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
      return true;
    default:
      return false;
  }
}

void walk(QAccessibleInterface* iface, int depth, bool parentListsIt, std::vector<AccessibleNode>& out) {
  if (!iface || !iface->isValid() || depth > 200) return;
  const QAccessible::State state = iface->state();
  if (state.invisible) return;
  if (depth > 0)
    out.push_back({iface->role(), iface->text(QAccessible::Name), state, iface->object(), depth, parentListsIt});
  const int count = iface->childCount();
  for (int i = 0; i < count; ++i) {
    QAccessibleInterface* child = iface->child(i);
    if (!child) continue;
    QAccessibleInterface* up = child->parent();
    walk(child, depth + 1, up && up->object() == iface->object() && iface->indexOfChild(child) == i, out);
  }
}

bool isControl(const QQuickItem* item) {
  return item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput") ||
         item->inherits("QQuickComboBox") || item->activeFocusOnTab();
}

bool shown(const QQuickItem* item) {
  for (const QQuickItem* it = item; it; it = it->parentItem())
    if (!it->isVisible() || qFuzzyIsNull(it->opacity())) return false;
  return item->width() > 0 && item->height() > 0;
}

// A page of the route stack under the one on top: painted, out of reach.
bool coveredPage(const QQuickItem* item) {
  const QQuickItem* stack = item->parentItem();
  return stack && stack->inherits("QQuickStackView") && stack->property("currentItem").value<QQuickItem*>() != item;
}

// Shown controls that are not part of another control.
void collectControls(QQuickItem* item, bool insideControl, QList<QQuickItem*>& out) {
  if (!item->isVisible() || coveredPage(item)) return;
  const bool control = isControl(item);
  if (control && !insideControl && shown(item)) out << item;
  for (QQuickItem* child : item->childItems()) collectControls(child, insideControl || control, out);
}

// The node a screen reader announces for the focused item.
QString focusStop(QQuickWindow* window) {
  QQuickItem* item = window->activeFocusItem();
  if (!item || item == window->contentItem()) return {};
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
  if (!iface) return QStringLiteral("<no accessible object>");
  return roleName(iface->role()) + QLatin1Char(' ') + iface->text(QAccessible::Name);
}

}  // namespace

void enableAccessibility() { QAccessible::setActive(true); }

std::vector<AccessibleNode> accessibleTree(QWindow* window) {
  // A control made while no platform bridge answered (offscreen) has no
  // accessible side yet; a screen reader running from the start sees it.
  QAccessible::setActive(true);
  // A page or dialog fading in holds the keyboard before it shows: a reader
  // meets it once it does (while at no opacity it is left out of the tree).
  if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
    auto shownOpacity = [&] {
      qreal opacity = 1;
      for (QQuickItem* up = quick->activeFocusItem(); up; up = up->parentItem()) opacity *= up->opacity();
      return opacity;
    };
    qreal last = -1;
    (void)QTest::qWaitFor(
        [&] {
          const qreal now = shownOpacity();
          const bool settled = now == 1.0 || (now > 0 && now == last);
          last = now;
          return settled;
        },
        1000);
  }
  std::vector<AccessibleNode> out;
  walk(QAccessible::queryAccessibleInterface(window), 0, true, out);
  return out;
}

QString describe(const AccessibleNode& node) {
  QString text = roleName(node.role) + QStringLiteral(" \"") + node.name + QLatin1Char('"');
  QStringList flags;
  if (node.state.disabled) flags << QStringLiteral("disabled");
  if (node.state.focusable) flags << QStringLiteral("focusable");
  if (node.state.checked) flags << QStringLiteral("checked");
  if (!flags.isEmpty()) text += QStringLiteral(" [") + flags.join(QLatin1Char(' ')) + QLatin1Char(']');
  if (node.object) text += QStringLiteral(" (") + QString::fromLatin1(node.object->metaObject()->className()) + ')';
  return text;
}

QString describeTree(const std::vector<AccessibleNode>& nodes) {
  QString text;
  for (const AccessibleNode& node : nodes) text += QString(node.depth * 2, QLatin1Char(' ')) + describe(node) + '\n';
  return text;
}

QStringList accessibilityFaults(QQuickWindow* window, const std::vector<AccessibleNode>& nodes) {
  QStringList faults;
  QList<QQuickItem*> controls;
  collectControls(window->contentItem(), false, controls);
  for (QQuickItem* control : controls) {
    const bool inTree =
        std::any_of(nodes.begin(), nodes.end(), [&](const AccessibleNode& n) { return n.object == control; });
    if (!inTree)
      faults << QStringLiteral("missing from the tree: %1 \"%2\"")
                    .arg(QString::fromLatin1(control->metaObject()->className()), control->objectName());
  }
  // What holds the keyboard is what a reader announces: outside the tree
  // (a page's own focus, say) the reader has nothing to say where it is.
  if (QQuickItem* focused = window->activeFocusItem(); focused && focused != window->contentItem()) {
    const bool inTree =
        std::any_of(nodes.begin(), nodes.end(), [&](const AccessibleNode& n) { return n.object == focused; });
    if (!inTree)
      faults << QStringLiteral("the keyboard is on an item outside the tree: %1 \"%2\"")
                    .arg(QString::fromLatin1(focused->metaObject()->className()), focused->objectName());
  }
  for (const AccessibleNode& node : nodes) {
    if (!node.parentListsIt) faults << QStringLiteral("its parent does not list it: ") + describe(node);
    const QString name = node.name.trimmed();
    if ((isInteractive(node.role) || isAnnouncedContainer(node.role)) && name.isEmpty())
      faults << QStringLiteral("no name: ") + describe(node);
    if (looksLikeRawMarkdown(name)) faults << QStringLiteral("named by its markup: ") + describe(node);
    if (node.role == QAccessible::StaticText && node.state.focusable)
      faults << QStringLiteral("label claims focus: ") + describe(node);
    if (name.toUcs4().size() == 1) faults << QStringLiteral("a glyph read as text: ") + describe(node);
  }
  return faults;
}

const AccessibleNode* findNode(const std::vector<AccessibleNode>& nodes, QAccessible::Role role, const QString& name) {
  for (const AccessibleNode& node : nodes)
    if (node.role == role && node.name == name) return &node;
  return nullptr;
}

QStringList tabChain(QQuickWindow* window, int steps) {
  QStringList stops;
  QQuickItem* first = nullptr;
  for (int i = 0; i < steps; ++i) {
    QTest::keyClick(window, Qt::Key_Tab);
    QQuickItem* item = window->activeFocusItem();
    if (!item) break;
    if (item == first) break;
    if (!first) first = item;
    stops << focusStop(window);
  }
  return stops;
}

bool doAccessibleAction(QObject* object, const QString& action) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
  if (!iface) return false;
  QAccessibleActionInterface* actions = iface->actionInterface();
  if (!actions || !actions->actionNames().contains(action)) return false;
  actions->doAction(action);
  return true;
}

// The audit every page must pass: every control named, no label posing as a
// focus stop, no glyph read out, and every enabled control on the Tab chain
// (a tab through its row's one stop), which passes the page's main stops in
// order.
void auditAccessiblePage(QQuickWindow* window, const QStringList& orderedStops) {
  const std::vector<AccessibleNode> nodes = accessibleTree(window);
  ASSERT_FALSE(nodes.empty());
  const QString dump = describeTree(nodes);
  EXPECT_EQ(accessibilityFaults(window, nodes), QStringList{}) << dump.toStdString();

  QStringList chain = tabChain(window);
  const QString chainText = chain.join(" | ");
  // Stops that went while Tab walked the page (a part of it rebuilt) are
  // looked for as the page stands now.
  const bool gone = std::any_of(nodes.begin(), nodes.end(), [](const AccessibleNode& n) { return !n.object; });
  const std::vector<AccessibleNode> stops = gone ? accessibleTree(window) : nodes;
  // Tab goes round: a page that starts with its first field focused begins
  // the chain further on. The order is read from the first ordered stop.
  if (!orderedStops.isEmpty()) {
    for (qsizetype i = 0; i < chain.size(); ++i) {
      if (!chain[i].endsWith(QLatin1Char(' ') + orderedStops.front())) continue;
      chain = chain.mid(i) + chain.mid(0, i);
      break;
    }
  }
  for (const AccessibleNode& node : stops) {
    if (!node.state.focusable || node.state.disabled || node.role == QAccessible::StaticText) continue;
    // Qt reports a page (a focus scope) and a scroll bar as focusable; the
    // keys reach them through what they hold and scroll.
    if (node.role == QAccessible::ScrollBar || (node.object && node.object->inherits("QQuickPage"))) continue;
    bool onChain = false;
    for (const QString& stop : chain) onChain = onChain || stop.endsWith(QLatin1Char(' ') + node.name);
    // A row of tabs is one Tab stop, the arrows move between its tabs: a
    // tab is reached when a tab of its row is.
    if (!onChain && node.role == QAccessible::PageTab && node.object) {
      QAccessibleInterface* row = QAccessible::queryAccessibleInterface(node.object)->parent();
      for (int i = 0; row && !onChain && i < row->childCount(); ++i) {
        QAccessibleInterface* tab = row->child(i);
        if (!tab || tab->role() != QAccessible::PageTab) continue;
        const QString name = tab->text(QAccessible::Name);
        for (const QString& stop : chain) onChain = onChain || stop == QStringLiteral("PageTab ") + name;
      }
    }
    EXPECT_TRUE(onChain) << "not reachable with Tab: " << describe(node).toStdString()
                         << "\nchain: " << chainText.toStdString();
  }
  qsizetype at = 0;
  for (const QString& stop : orderedStops) {
    qsizetype found = -1;
    for (qsizetype i = at; i < chain.size() && found < 0; ++i)
      if (chain[i].endsWith(QLatin1Char(' ') + stop)) found = i;
    EXPECT_GE(found, 0) << "Tab misses or passes out of order: " << stop.toStdString()
                        << "\nchain: " << chainText.toStdString();
    if (found >= 0) at = found + 1;
  }
}

}  // namespace nolu::test
