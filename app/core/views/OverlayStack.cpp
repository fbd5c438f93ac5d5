#include "core/views/OverlayStack.h"

#include "core/views/KeyboardFocus.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>

namespace nolu {
namespace {

// Popup.ClosePolicy's flags.
constexpr int kNoAutoClose = 0x00;

bool isToolTip(const QObject* popup) { return popup && popup->inherits("QQuickToolTip"); }

bool holds(const QQuickItem* outer, const QQuickItem* item) {
  return outer && item && (outer == item || outer->isAncestorOf(item));
}

// What a popup is shown for: its parent item (a tooltip's control, a menu's
// button, a sheet's page), unless that is the popup layer itself.
QQuickItem* parentItemOf(const QObject* popup) { return popup->property("parent").value<QQuickItem*>(); }

// A layer over the pages (the dialogs' host) belongs to no page.
bool inLayer(const QQuickItem* item) {
  for (const QQuickItem* p = item; p; p = p->parentItem())
    if (p->property("keyboardLayer").toBool()) return true;
  return false;
}

bool inPopupLayer(const QQuickItem* item) {
  for (const QQuickItem* p = item; p; p = p->parentItem())
    if (p->inherits("QQuickPopupItem") || p->inherits("QQuickOverlay")) return true;
  return false;
}

int closePolicyOf(const QObject* popup) { return popup->property("closePolicy").toInt(); }

void invoke(QObject* object, const char* method) {
  if (object) QMetaObject::invokeMethod(object, method, Qt::DirectConnection);
}

}  // namespace

struct OverlayStack::Entry {
  QPointer<QObject> popup;
  QPointer<QQuickItem> item;
  // The control that had the keyboard as it opened, and whether its ring showed.
  QPointer<QQuickItem> opener;
  bool openerRinged = false;
  // Opened from a menu's entry: the control the menu came from, for when
  // the entry is gone with its menu.
  QPointer<QQuickItem> menuOpener;
  bool menuOpenerRinged = false;
  // What it was opened from: it closes once that is on no page shown.
  QPointer<QQuickItem> owner;
  bool pageBound = false;
  // The close policy it was given, held back while another is over it.
  int policy = kNoAutoClose;
  bool held = false;
};

// Where the keyboard goes once the topmost closed.
struct OverlayStack::FocusReturn {
  QPointer<QQuickItem> opener;
  bool ringed = false;
  QPointer<QQuickItem> menuOpener;
  bool menuRinged = false;
  QPointer<QQuickItem> gone;  // the closed one's item

  static FocusReturn of(const Entry& e) { return {e.opener, e.openerRinged, e.menuOpener, e.menuOpenerRinged, e.item}; }
};

struct OverlayStack::Window {
  QPointer<QQuickWindow> window;
  QPointer<QQuickItem> overlay;
  std::vector<Entry> entries;  // bottom first
  QList<QPointer<QObject>> tips;
  QSet<QObject*> watched;
  // The keyboard's holder now and the one before it.
  QPointer<QQuickItem> focus;
  QPointer<QQuickItem> focusBefore;
  bool movingFocus = false;
};

// Follows one popup's opening and closing (a child of the popup: it goes
// with it).
class OverlayStack::PopupWatch : public QObject {
  Q_OBJECT

 public:
  // Its item shows once its opening has begun (a close then takes), before
  // it takes the keyboard.
  PopupWatch(OverlayStack& stack, QObject* popup, QQuickItem* item) : QObject(popup), stack_(stack), popup_(popup) {
    connect(item, &QQuickItem::visibleChanged, this, [this, item] {
      if (item->isVisible()) shown();
    });
    connect(popup, SIGNAL(aboutToHide()), this, SLOT(hidden()));
    if (popup->metaObject()->indexOfSignal("closePolicyChanged()") >= 0)
      connect(popup, SIGNAL(closePolicyChanged()), this, SLOT(policy()));
  }

 public Q_SLOTS:
  void shown() { stack_.popupShown(popup_); }
  void hidden() { stack_.popupHidden(popup_); }
  void policy() { stack_.policyChanged(popup_); }

 private:
  OverlayStack& stack_;
  QObject* popup_;
};

OverlayStack::OverlayStack(QObject* parent) : QObject(parent) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  for (QWindow* window : QGuiApplication::topLevelWindows())
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) watchWindow(quick);
}

OverlayStack::~OverlayStack() = default;

OverlayStack& OverlayStack::instance() {
  static QPointer<OverlayStack> made;
  if (!made) made = new OverlayStack(QCoreApplication::instance());
  return *made;
}

OverlayStack* OverlayStack::create(QQmlEngine*, QJSEngine*) {
  OverlayStack* stack = &instance();
  QQmlEngine::setObjectOwnership(stack, QQmlEngine::CppOwnership);
  return stack;
}

bool OverlayStack::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWindowType())
    if (auto* window = qobject_cast<QQuickWindow*>(watched)) watchWindow(window);
  return QObject::eventFilter(watched, event);
}

OverlayStack::Window* OverlayStack::windowOf(const QQuickWindow* window) const {
  if (!window) return nullptr;
  for (const auto& w : windows_)
    if (w->window == window) return w.get();
  return nullptr;
}

OverlayStack::Window& OverlayStack::watchWindow(QQuickWindow* window) {
  if (Window* known = windowOf(window)) return *known;
  windows_.push_back(std::make_unique<Window>());
  Window& w = *windows_.back();
  w.window = window;
  w.focus = window->activeFocusItem();
  // Whatever captures the window's state is connected to the window or one
  // of its items, so it goes with it.
  connect(window, &QObject::destroyed, this, [this, gone = &w] {
    std::erase_if(windows_, [gone](const std::unique_ptr<Window>& held) { return held.get() == gone; });
  });
  connect(window, &QQuickWindow::activeFocusItemChanged, this, [this, &w] { focusChanged(w); });
  // The layer is made with the window's first popup; it joins the window
  // while it is still being made, so it is known by its type a moment later.
  if (QQuickItem* content = window->contentItem()) {
    connect(content, &QQuickItem::childrenChanged, this, [this, window = QPointer(window)] {
      QTimer::singleShot(0, this, [this, window] {
        if (window) findOverlay(window);
      });
    });
  }
  findOverlay(window);
  return w;
}

void OverlayStack::findOverlay(QQuickWindow* window) {
  Window* w = windowOf(window);
  if (!w || w->overlay || !window->contentItem()) return;
  for (QQuickItem* child : window->contentItem()->childItems())
    if (child->inherits("QQuickOverlay")) watchOverlay(*w, child);
}

void OverlayStack::watchOverlay(Window& w, QQuickItem* overlay) {
  w.overlay = overlay;
  // A popup's item joins the layer each time the popup opens and leaves it
  // once it has closed.
  connect(overlay, &QQuickItem::childrenChanged, w.window, [this, &w] { watchPopupItems(w); });
  watchPopupItems(w);
}

void OverlayStack::watchPopupItems(Window& w) {
  if (!w.overlay) return;
  for (QQuickItem* child : w.overlay->childItems()) {
    if (!child->inherits("QQuickPopupItem")) continue;
    QObject* popup = child->parent();
    if (!popup || w.watched.contains(popup)) continue;
    w.watched.insert(popup);
    new PopupWatch(*this, popup, child);
    connect(popup, &QObject::destroyed, w.window, [this, &w, popup] {
      w.watched.remove(popup);
      w.tips.removeIf([](const QPointer<QObject>& tip) { return !tip; });
      const auto gone = std::find_if(w.entries.begin(), w.entries.end(), [](const Entry& e) { return !e.popup; });
      if (gone == w.entries.end()) return;
      const bool wasTop = gone + 1 == w.entries.end();
      const FocusReturn back = FocusReturn::of(*gone);
      w.entries.erase(gone);
      applyPolicies(w);
      if (wasTop) QTimer::singleShot(0, w.window, [this, &w, back] { returnFocus(w, back); });
      Q_EMIT changed();
    });
    // Found as it opens the first time (its opening began before this).
    if (child->isVisible()) popupShown(popup);
  }
}

void OverlayStack::popupShown(QObject* popup) {
  QQuickItem* item = nullptr;
  Window* w = nullptr;
  for (const auto& candidate : windows_) {
    if (!candidate->overlay) continue;
    for (QQuickItem* child : candidate->overlay->childItems())
      if (child->parent() == popup && child->inherits("QQuickPopupItem")) {
        item = child;
        w = candidate.get();
      }
  }
  if (!w || !item) return;
  if (isToolTip(popup)) {
    tipShown(*w, popup, item);
    return;
  }
  for (const Entry& e : w->entries)
    if (e.popup == popup) return;
  push(*w, popup, item);
}

void OverlayStack::push(Window& w, QObject* popup, QQuickItem* item) {
  QQuickItem* content = w.window ? w.window->contentItem() : nullptr;
  auto outside = [&](QQuickItem* candidate) -> QQuickItem* {
    return candidate && candidate != content && !holds(item, candidate) ? candidate : nullptr;
  };
  QQuickItem* focused = w.window ? w.window->activeFocusItem() : nullptr;
  QQuickItem* opener = outside(focused);
  if (!opener) opener = outside(w.focusBefore);

  Entry e;
  e.popup = popup;
  e.item = item;
  e.opener = opener;
  e.openerRinged = KeyboardFocus::instance().ringsShown();
  e.policy = closePolicyOf(popup);
  if (const Entry* holder = entryHolding(w, opener)) {
    e.menuOpener = holder->opener;
    e.menuOpenerRinged = holder->openerRinged;
  }
  const bool acrossPages = popup->property("keepAcrossPages").toBool();
  // Its page: the one of the item it is shown for, else of the control it
  // was opened from; opened from another overlay, that one's page.
  auto ownedBy = [&](QQuickItem* at) {
    if (!at || at == content || at == w.overlay) return false;
    if (const Entry* holder = entryHolding(w, at)) {
      e.owner = holder->owner;
      e.pageBound = holder->pageBound;
      return true;
    }
    if (inPopupLayer(at) || inLayer(at)) return false;
    e.owner = at;
    e.pageBound = true;
    return true;
  };
  if (!ownedBy(parentItemOf(popup)) && !ownedBy(opener)) {
    e.owner = fallbackOwner(w.window);
    e.pageBound = e.owner != nullptr;
  }
  if (acrossPages) e.pageBound = false;
  w.entries.push_back(std::move(e));
  applyPolicies(w);
  // The tips of controls outside it go (the button it came from still has
  // the pointer on it).
  w.tips.removeIf([](const QPointer<QObject>& tip) { return !tip; });
  for (const QPointer<QObject>& tip : std::as_const(w.tips)) {
    QQuickItem* control = parentItemOf(tip);
    if (!holds(item, control)) invoke(tip, "close");
  }
  Q_EMIT changed();
}

void OverlayStack::popupHidden(QObject* popup) {
  for (const auto& holder : windows_) {
    Window& w = *holder;
    const auto it =
        std::find_if(w.entries.begin(), w.entries.end(), [popup](const Entry& e) { return e.popup == popup; });
    if (it == w.entries.end()) continue;
    const bool wasTop = it + 1 == w.entries.end();
    const FocusReturn back = FocusReturn::of(*it);
    if (it->held) {
      it->held = false;
      popup->setProperty("closePolicy", it->policy);
    }
    w.entries.erase(it);
    // The one now on top gets its policy back once the event that closed
    // this one is over: a press beside a menu closed the menu, then went on
    // to close the sheet under it.
    QTimer::singleShot(0, w.window, [this, &w] { applyPolicies(w); });
    if (wasTop) {
      // Once the popup's own focus handling (at the end of its closing) is over.
      QTimer::singleShot(0, w.window, [this, &w, back] { returnFocus(w, back); });
    }
    Q_EMIT changed();
    return;
  }
}

void OverlayStack::applyPolicies(Window& w) {
  for (size_t i = 0; i < w.entries.size(); ++i) {
    Entry& e = w.entries[i];
    if (!e.popup) continue;
    const bool onTop = i + 1 == w.entries.size();
    if (!onTop && !e.held) {
      e.policy = closePolicyOf(e.popup);
      e.held = true;
      e.popup->setProperty("closePolicy", kNoAutoClose);
    } else if (onTop && e.held) {
      e.held = false;
      e.popup->setProperty("closePolicy", e.policy);
    }
  }
}

void OverlayStack::policyChanged(QObject* popup) {
  for (const auto& holder : windows_)
    for (Entry& e : holder->entries) {
      if (e.popup != popup || !e.held) continue;
      // Its own binding gave it a new policy while it is held back: that
      // one is what it gets back.
      const int now = closePolicyOf(popup);
      if (now == kNoAutoClose) return;
      e.policy = now;
      popup->setProperty("closePolicy", kNoAutoClose);
      return;
    }
}

void OverlayStack::tipShown(Window& w, QObject* tip, QQuickItem* item) {
  w.tips.removeIf([](const QPointer<QObject>& t) { return !t; });
  if (!w.tips.contains(tip)) w.tips << tip;
  if (tipAllowed(w, tip)) return;
  // Not drawn at all (a close within its opening is lost, and one after it
  // fades out a tip that had begun to show): its item hides now, the tip
  // closes once its opening is over.
  item->setVisible(false);
  QTimer::singleShot(0, tip, [tip] { invoke(tip, "close"); });
}

bool OverlayStack::tipAllowed(const Window& w, QObject* tip) const {
  QQuickItem* control = parentItemOf(tip);
  if (!control) return true;
  if (!onShownPage(control)) return false;
  const Entry* t = top(w);
  return !t || holds(t->item, control);
}

const OverlayStack::Entry* OverlayStack::top(const Window& w) const {
  for (auto it = w.entries.rbegin(); it != w.entries.rend(); ++it)
    if (it->popup && it->item) return &*it;
  return nullptr;
}

const OverlayStack::Entry* OverlayStack::entryHolding(const Window& w, const QQuickItem* item) const {
  for (auto it = w.entries.rbegin(); it != w.entries.rend(); ++it)
    if (holds(it->item, item)) return &*it;
  return nullptr;
}

void OverlayStack::focusChanged(Window& w) {
  if (!w.window) return;
  QQuickItem* now = w.window->activeFocusItem();
  if (now != w.focus) {
    w.focusBefore = w.focus;
    w.focus = now;
  }
  if (!now || w.movingFocus) return;
  // A modal overlay on top keeps the keyboard: what a closing menu, a
  // timer or a page's own code moves under it goes back in. A popup on its
  // way up (not on the stack yet) may take it.
  const Entry* t = top(w);
  if (!t || !t->popup->property("modal").toBool() || !t->popup->property("focus").toBool()) return;
  if (holds(t->item, now)) return;
  if (inPopupLayer(now) && !entryHolding(w, now) && now != w.overlay) return;
  w.movingFocus = true;
  invoke(t->popup, "forceActiveFocus");
  w.movingFocus = false;
}

void OverlayStack::returnFocus(Window& w, const FocusReturn& back) {
  if (!w.window) return;
  QQuickItem* now = w.window->activeFocusItem();
  auto usable = [](const QQuickItem* item) { return item && item->isVisible() && item->isEnabled(); };
  if (const Entry* t = top(w)) {
    if (usable(now) && holds(t->item, now)) return;
    if (usable(back.opener) && holds(t->item, back.opener))
      KeyboardFocus::instance().giveBack(back.opener, back.ringed);
    else if (t->popup->property("focus").toBool())
      invoke(t->popup, "forceActiveFocus");
    return;
  }
  const bool lost = !usable(now) || now == w.window->contentItem() || holds(back.gone, now) || inPopupLayer(now);
  // The control it was opened from, else (opened from a menu's entry) the
  // one the menu came from; one the caller gave the keyboard to already
  // gets its ring back.
  for (const auto& [item, ringed] :
       {std::pair(back.opener, back.ringed), std::pair(back.menuOpener, back.menuRinged)}) {
    if (!usable(item) || inPopupLayer(item) || !onShownPage(item)) continue;
    if (lost || now == item) KeyboardFocus::instance().giveBack(item, ringed);
    return;
  }
}

void OverlayStack::showPages(QQuickItem* host, const QVariantList& pages) {
  QList<QQuickItem*> items;
  for (const QVariant& page : pages)
    if (auto* item = page.value<QQuickItem*>()) items << item;
  showPages(host, items);
}

void OverlayStack::showPages(QQuickItem* host, const QList<QQuickItem*>& pages) {
  if (!host) return;
  if (!hosts_.contains(host)) {
    hostOrder_ << host;
    connect(host, &QObject::destroyed, this, [this, host] {
      hosts_.remove(host);
      hostOrder_.removeIf([](const QPointer<QQuickItem>& h) { return !h; });
    });
  }
  QList<QPointer<QQuickItem>>& shown = hosts_[host];
  shown.clear();
  for (QQuickItem* page : pages) shown << page;
  Window* w = windowOf(host->window());
  if (!w) return;
  // A page opening takes every tip away, and every overlay opened from a
  // page no longer shown.
  closeTips(host);
  closePagesLeft(*w);
}

void OverlayStack::closePagesLeft(Window& w) {
  QList<QPointer<QObject>> leaving;
  for (const Entry& e : w.entries)
    if (e.pageBound && !onShownPage(e.owner)) leaving << e.popup;
  // The top first, so that the ones below never take the keyboard between.
  for (auto it = leaving.crbegin(); it != leaving.crend(); ++it) invoke(*it, "close");
}

void OverlayStack::closeTips(QQuickItem* inWindow) {
  Window* w = inWindow ? windowOf(inWindow->window()) : nullptr;
  if (!w) return;
  w->tips.removeIf([](const QPointer<QObject>& tip) { return !tip; });
  for (const QPointer<QObject>& tip : std::as_const(w->tips)) invoke(tip, "close");
}

bool OverlayStack::onShownPage(QQuickItem* item) const {
  if (!item) return false;
  for (auto it = hosts_.cbegin(); it != hosts_.cend(); ++it) {
    const QQuickItem* host = it.key();
    if (host == item || !holds(host, item)) continue;
    bool shown = false;
    for (const QPointer<QQuickItem>& page : it.value())
      if (holds(page, item)) shown = true;
    if (!shown) return false;
  }
  return true;
}

QQuickItem* OverlayStack::fallbackOwner(const QQuickWindow* window) const {
  for (const QPointer<QQuickItem>& host : hostOrder_) {
    if (!host || host->window() != window) continue;
    bool outermost = true;
    for (const QPointer<QQuickItem>& other : hostOrder_)
      if (other && other != host && holds(other, host)) outermost = false;
    if (!outermost) continue;
    const auto& pages = hosts_.value(host.data());
    for (auto it = pages.crbegin(); it != pages.crend(); ++it)
      if (*it) return *it;
  }
  return nullptr;
}

QList<QObject*> OverlayStack::overlays(const QQuickWindow* window) const {
  QList<QObject*> out;
  if (const Window* w = windowOf(window))
    for (const Entry& e : w->entries)
      if (e.popup && e.item) out << e.popup;
  return out;
}

int OverlayStack::depth(QQuickItem* inScene) const { return inScene ? int(overlays(inScene->window()).size()) : 0; }

QObject* OverlayStack::topmost(QQuickItem* inScene) const { return inScene ? topmost(inScene->window()) : nullptr; }

QObject* OverlayStack::topmost(const QQuickWindow* window) const {
  const Window* w = windowOf(window);
  const Entry* t = w ? top(*w) : nullptr;
  return t ? t->popup.data() : nullptr;
}

bool OverlayStack::inOverlay(QQuickItem* item) const {
  const Window* w = item ? windowOf(item->window()) : nullptr;
  return w && entryHolding(*w, item);
}

}  // namespace nolu

#include "OverlayStack.moc"
