#include "core/views/AccessibleItems.h"

#include <QtCore/qglobal.h>
#include <QAccessible>
#include <QAccessibleObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace nolu {

namespace {

// The `Accessible` attached object of an item: a child QObject of that class
// (Qt Quick makes it with the item as its parent).
QObject* attachedOf(const QObject* item) {
  for (QObject* child : item->children())
    if (child->inherits("QQuickAccessibleAttached")) return child;
  return nullptr;
}

bool exposed(const QQuickItem* item) {
  const QObject* attached = attachedOf(item);
  return attached && !attached->property("ignored").toBool();
}

// Items whose value lives in Qt's own interface (scroll bars, sliders, pages)
// stay with it.
bool keptByQt(const QObject* object) {
  return object->inherits("QQuickPage") || object->inherits("QQuickScrollBar") ||
         object->inherits("QQuickScrollIndicator") || object->inherits("QQuickSlider") ||
         object->inherits("QQuickRangeSlider") || object->inherits("QQuickSpinBox") || object->inherits("QQuickDial") ||
         object->inherits("QQuickProgressBar") ||
         (object->inherits("QQuickFlickable") && !object->inherits("QQuickItemView"));
}

bool isLeaf(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::MenuItem:
    case QAccessible::StaticText:
    case QAccessible::Graphic:
      return true;
    default:
      return false;
  }
}

bool isCheckRole(QAccessible::Role role) { return role == QAccessible::CheckBox || role == QAccessible::RadioButton; }

bool isPressRole(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::ListItem:
    case QAccessible::ComboBox:
      return true;
    default:
      return false;
  }
}

// The role a Control takes by its type; Qt Quick only writes it into the
// attached object once a screen reader is running.
QAccessible::Role roleOfClass(const QObject* object) {
  static const std::pair<const char*, QAccessible::Role> roles[] = {
      {"QQuickCheckBox", QAccessible::CheckBox},       {"QQuickSwitch", QAccessible::CheckBox},
      {"QQuickRadioButton", QAccessible::RadioButton}, {"QQuickTabButton", QAccessible::PageTab},
      {"QQuickMenuItem", QAccessible::MenuItem},       {"QQuickItemDelegate", QAccessible::ListItem},
      {"QQuickAbstractButton", QAccessible::Button},   {"QQuickComboBox", QAccessible::ComboBox},
      {"QQuickBusyIndicator", QAccessible::Indicator}, {"QQuickToolBar", QAccessible::ToolBar},
      {"QQuickTextInput", QAccessible::EditableText},  {"QQuickTextEdit", QAccessible::EditableText},
      {"QQuickText", QAccessible::StaticText},
  };
  for (const auto& [name, role] : roles)
    if (object->inherits(name)) return role;
  return QAccessible::Client;
}

// A Control's click path: the signals and the toggle a tap would run.
bool isClickable(const QObject* object) {
  return object->metaObject()->indexOfSignal("clicked()") >= 0 && object->metaObject()->indexOfMethod("toggle()") >= 0;
}

bool isStackPage(const QQuickItem* item) {
  const QQuickItem* up = item->parentItem();
  return up && up->inherits("QQuickStackView");
}

// Under the stack's top page: out of reach, so out of a reader's way too.
bool coveredInStack(const QQuickItem* item) {
  for (const QQuickItem* it = item; it; it = it->parentItem())
    if (isStackPage(it) && it->parentItem()->property("currentItem").value<QQuickItem*>() != it &&
        !it->property("besideTop").toBool())
      return true;
  return false;
}

// Tells a stack page's readers when it is covered or uncovered: Qt Quick
// reports no change of that state by itself. A page whose interface is Qt's
// own (a Page) knows nothing of being covered: it is left out of the tree
// (`ignored`) while covered, as a page kept painted under a route that lets
// it show through would be read on otherwise.
class StackCoverWatch : public QObject {
  Q_OBJECT
 public:
  StackCoverWatch(QQuickItem* page, bool ignoresCovered) : QObject(page), page_(page), ignoresCovered_(ignoresCovered) {
    // A Page's interface is made as the page is, before a stack takes it.
    if (ignoresCovered) connect(page, &QQuickItem::parentChanged, this, &StackCoverWatch::watchStack);
    watchStack();
  }

 private Q_SLOTS:
  void watchStack() {
    if (stack_) disconnect(stack_, nullptr, this, nullptr);
    stack_ = isStackPage(page_) ? page_->parentItem() : nullptr;
    if (stack_) connect(stack_, SIGNAL(currentItemChanged()), this, SLOT(tell()));
    follow();
  }
  void tell() {
    follow();
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.invisible = true;
    QAccessibleStateChangeEvent event(page_, changed);
    QAccessible::updateAccessibility(&event);
  }

 private:
  // Only what it set itself is undone: a page outside a stack keeps its own.
  void follow() {
    if (!ignoresCovered_) return;
    const bool covered = stack_ && coveredInStack(page_);
    if (covered == hidden_) return;
    hidden_ = covered;
    if (QObject* attached = attachedOf(page_)) attached->setProperty("ignored", covered);
  }

  QQuickItem* page_;
  QPointer<QQuickItem> stack_;
  bool ignoresCovered_;
  bool hidden_ = false;
};

void collectChildren(const QQuickItem* item, QList<QQuickItem*>& out) {
  for (QQuickItem* child : item->childItems()) {
    if (exposed(child))
      out << child;
    else
      collectChildren(child, out);
  }
}

// A list or grid makes its delegates in the order it needs them (from the
// end a chat opens at, upwards as it scrolls) and keeps set-aside ones for
// reuse, so its content's items are read in screen order: the shown ones
// top to bottom, then across in the reading direction; hidden ones after.
void orderViewContent(const QQuickItem* view, QList<QQuickItem*>& children) {
  const auto* content = view->property("contentItem").value<QQuickItem*>();
  if (!content) return;
  const auto first = std::find_if(children.begin(), children.end(),
                                  [&](const QQuickItem* child) { return content->isAncestorOf(child); });
  const auto last =
      std::find_if(first, children.end(), [&](const QQuickItem* child) { return !content->isAncestorOf(child); });
  const bool rightToLeft = view->property("effectiveLayoutDirection").toInt() == Qt::RightToLeft;
  struct Place {
    bool hidden;
    qreal y;
    qreal x;
    bool operator<(const Place& other) const {
      return std::tie(hidden, y, x) < std::tie(other.hidden, other.y, other.x);
    }
  };
  // Each item's place is mapped once, not at every comparison.
  std::vector<std::pair<Place, QQuickItem*>> placed;
  placed.reserve(std::size_t(last - first));
  for (auto it = first; it != last; ++it) {
    const QPointF at = (*it)->mapToItem(content, QPointF(0, 0));
    placed.push_back({Place{!(*it)->isVisible(), at.y(), rightToLeft ? -(at.x() + (*it)->width()) : at.x()}, *it});
  }
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::transform(placed.begin(), placed.end(), first, [](const auto& p) { return p.second; });
}

class AccessibleItem : public QAccessibleObject, public QAccessibleActionInterface, public QAccessibleTextInterface {
 public:
  explicit AccessibleItem(QQuickItem* item) : QAccessibleObject(item) {}

  QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
  QObject* attached() const { return attachedOf(object()); }
  bool attachedFlag(const char* name) const {
    const QObject* a = attached();
    return a && a->property(name).toBool();
  }

  QWindow* window() const override { return item()->window(); }

  QAccessibleInterface* parent() const override {
    QQuickItem* up = item()->parentItem();
    QQuickWindow* window = item()->window();
    QQuickItem* content = window ? window->contentItem() : nullptr;
    while (up && up != content && !exposed(up)) up = up->parentItem();
    if (!up) return nullptr;
    if (up == content) return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
    return QAccessible::queryAccessibleInterface(up);
  }

  QList<QQuickItem*> children() const {
    QList<QQuickItem*> out;
    if (!isLeaf(role())) collectChildren(item(), out);
    if (item()->inherits("QQuickItemView")) orderViewContent(item(), out);
    return out;
  }
  int childCount() const override { return int(children().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QQuickItem*> items = children();
    return index >= 0 && index < items.size() ? QAccessible::queryAccessibleInterface(items[index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child ? int(children().indexOf(qobject_cast<QQuickItem*>(child->object()))) : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QList<QQuickItem*> items = children();
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(*it);
      if (iface && !iface->state().invisible && iface->rect().contains(x, y)) return iface;
    }
    return nullptr;
  }

  QAccessible::Role role() const override {
    const QObject* a = attached();
    const int role = a ? a->property("role").toInt() : 0;
    if (role != QAccessible::NoRole) return QAccessible::Role(role);
    return roleOfClass(object());
  }

  QString text(QAccessible::Text kind) const override {
    const QObject* a = attached();
    const QAccessible::Role r = role();
    switch (kind) {
      case QAccessible::Name: {
        const QString name = a ? a->property("name").toString() : QString();
        if (!name.isEmpty() || r == QAccessible::EditableText) {
          if (name.isEmpty()) return item()->property("placeholderText").toString();
          return name;
        }
        // A field's own text is its value, never its name.
        return r == QAccessible::ComboBox ? QString() : item()->property("text").toString();
      }
      case QAccessible::Description:
        return a ? a->property("description").toString() : QString();
      case QAccessible::Value:
        if (r == QAccessible::EditableText || r == QAccessible::ComboBox) return shownText();
        return {};
      default:
        return {};
    }
  }

  QRect rect() const override {
    QQuickItem* it = item();
    if (!it->window() || !it->isVisible()) return {};
    const QPoint origin = it->window()->mapToGlobal(it->mapToScene(QPointF(0, 0)).toPoint());
    return QRect(origin, QSize(int(it->width()), int(it->height())));
  }

  QAccessible::State state() const override {
    QAccessible::State st;
    QQuickItem* it = item();
    const QAccessible::Role r = role();
    st.invisible = !it->window() || !it->window()->isVisible() || !it->isVisible() || qFuzzyIsNull(it->opacity()) ||
                   coveredInStack(it);
    st.disabled = !it->isEnabled();
    st.focusable = r != QAccessible::StaticText && r != QAccessible::Graphic &&
                   (it->activeFocusOnTab() || attachedFlag("focusable"));
    st.focused = it->hasActiveFocus();
    st.checkable = isCheckRole(r) || attachedFlag("checkable");
    st.checked = isCheckRole(r) ? it->property("checked").toBool() : attachedFlag("checked");
    st.selectable = attachedFlag("selectable");
    st.selected = attachedFlag("selected");
    st.pressed = it->property("pressed").toBool() || attachedFlag("pressed");
    st.defaultButton = attachedFlag("defaultButton");
    st.hasPopup = r == QAccessible::ComboBox;
    if (r == QAccessible::EditableText) {
      const bool readOnly = it->property("readOnly").toBool();
      st.editable = !readOnly;
      st.readOnly = readOnly;
      st.passwordEdit = isPasswordField() || attachedFlag("passwordEdit");
      st.multiLine = it->inherits("QQuickTextEdit");
    } else if (r == QAccessible::StaticText) {
      st.readOnly = true;
    }
    return st;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::TextInterface && role() == QAccessible::EditableText)
      return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleObject::interface_cast(type);
  }

  // Actions.
  QStringList actionNames() const override {
    QStringList names;
    const QAccessible::Role r = role();
    if (isPressRole(r)) names << pressAction();
    if (isCheckRole(r) || attachedFlag("checkable")) names << toggleAction();
    if (state().focusable) names << setFocusAction();
    return names;
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  void doAction(const QString& action) override {
    QQuickItem* it = item();
    if (action == setFocusAction()) {
      it->forceActiveFocus(Qt::OtherFocusReason);
      return;
    }
    if (!it->isEnabled() || (action != pressAction() && action != toggleAction())) return;
    if (isClickable(it)) {
      if (it->property("checkable").toBool()) {
        QMetaObject::invokeMethod(it, "toggle");
        QMetaObject::invokeMethod(it, "toggled");
      }
      QMetaObject::invokeMethod(it, "clicked");
      return;
    }
    if (QObject* a = attached()) QMetaObject::invokeMethod(a, action == pressAction() ? "pressAction" : "toggleAction");
  }

  // Text, over what the field shows: a password field reads as its bullets.
  QString shownText() const {
    const QVariant shown = item()->property("displayText");
    return shown.isValid() ? shown.toString() : item()->property("text").toString();
  }
  bool isPasswordField() const {
    const QVariant echo = item()->property("echoMode");
    return echo.isValid() && echo.toInt() != 0;
  }
  void selection(int index, int* start, int* end) const override {
    *start = 0;
    *end = 0;
    if (index != 0 || isPasswordField()) return;
    *start = item()->property("selectionStart").toInt();
    *end = item()->property("selectionEnd").toInt();
  }
  int selectionCount() const override {
    int start = 0;
    int end = 0;
    selection(0, &start, &end);
    return start != end ? 1 : 0;
  }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return item()->property("cursorPosition").toInt(); }
  void setCursorPosition(int position) override { item()->setProperty("cursorPosition", position); }
  QString text(int start, int end) const override { return shownText().mid(start, end - start); }
  int characterCount() const override { return int(shownText().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = offset;
    *end = offset;
    return {};
  }
};

void installAccessibleItemFactory() { QAccessible::installFactory(accessibleItemFactory); }

// Qt Quick installs its factory when its library loads; this library loads
// after it, so this factory is asked first.
Q_CONSTRUCTOR_FUNCTION(installAccessibleItemFactory)

}  // namespace

QAccessibleInterface* accessibleItemFactory(const QString&, QObject* object) {
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!item || !attachedOf(item)) return nullptr;
  if (keptByQt(item)) {
    // A popup's item is a Page too, never a stack's.
    if (item->inherits("QQuickPage") && !item->inherits("QQuickPopupItem") &&
        !item->findChild<StackCoverWatch*>(QString(), Qt::FindDirectChildrenOnly))
      new StackCoverWatch(item, true);
    return nullptr;
  }
  if (isStackPage(item)) new StackCoverWatch(item, false);
  return new AccessibleItem(item);
}

}  // namespace nolu

#include "AccessibleItems.moc"
