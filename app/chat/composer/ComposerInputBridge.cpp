/*
 * Keeps a QML text editor and the composer controller in step. attach links both sides once editor
 * and composer are set; after that the editor's signals run pushToComposer, and the controller's
 * write requests run pullFromComposer. Writing to the editor fires the same signals, so writing_
 * is set for that time to stop the echo. Two editors can share one composer, and active_ and
 * alternate_ decide which of them takes its focus requests.
 */
#include "chat/composer/ComposerInputBridge.h"

#include "chat/composer/ChatComposerCtrl.h"

#include <QKeyEvent>

namespace nolu {

void ComposerInputBridge::setEditor(QQuickItem* editor) {
  if (editor_ == editor) return;
  // detach works on the pointers it finds, so it runs before editor_ changes; otherwise the event
  // filter would stay on the old editor.
  detach();
  editor_ = editor;
  attach();
  Q_EMIT editorChanged();
}

void ComposerInputBridge::setComposer(ChatComposerCtrl* composer) {
  if (composer_ == composer) return;
  if (composer_) composer_->dropAltInputFocus(this);
  detach();
  composer_ = composer;
  attach();
  Q_EMIT composerChanged();
}

ComposerInputBridge::~ComposerInputBridge() {
  if (composer_) composer_->dropAltInputFocus(this);
}

void ComposerInputBridge::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  Q_EMIT activeChanged();
  followAlternate();
  if (active_) onFocus();
}

void ComposerInputBridge::setAlternate(bool alternate) {
  if (alternate_ == alternate) return;
  alternate_ = alternate;
  Q_EMIT alternateChanged();
  followAlternate();
}

void ComposerInputBridge::followAlternate() {
  if (!composer_) return;
  if (alternate_ && active_ && editor_)
    composer_->setAltInputFocus(this);
  else
    composer_->dropAltInputFocus(this);
}

bool ComposerInputBridge::takesFocusRequests() const {
  if (!active_ || !composer_) return false;
  const QObject* alt = composer_->altInputFocus();
  // A registered alternate input takes the requests alone. With none registered they go to the
  // plain editor, and a bridge marked alternate declines.
  return alt ? alt == this : !alternate_;
}

void ComposerInputBridge::detach() {
  for (const auto& c : links_) disconnect(c);
  links_.clear();
  if (editor_) editor_->removeEventFilter(this);
}

void ComposerInputBridge::attach() {
  if (!editor_ || !composer_) return;
  QQuickItem* e = editor_;
  // Connected by name, because the editor is held as a QQuickItem, a class that does not declare
  // these text signals.
  for (const char* sig :
       {SIGNAL(textChanged()), SIGNAL(cursorPositionChanged()), SIGNAL(selectionStartChanged()),
        SIGNAL(selectionEndChanged()), SIGNAL(inputMethodComposingChanged()), SIGNAL(preeditTextChanged())}) {
    links_ << connect(e, sig, this, SLOT(pushToComposer()));
  }
  links_ << connect(e, &QQuickItem::activeFocusChanged, this, &ComposerInputBridge::onFocus);
  links_ << connect(composer_, &ChatComposerCtrl::writeRequested, this, &ComposerInputBridge::pullFromComposer);
  links_ << connect(composer_, &ChatComposerCtrl::valueChanged, this, &ComposerInputBridge::followComposer);
  links_ << connect(composer_, &ChatComposerCtrl::focusRequested, e, [this, e] {
    if (takesFocusRequests()) e->forceActiveFocus();
  });
  links_ << connect(composer_, &ChatComposerCtrl::focusDropRequested, e, [this, e] {
    if (active_ && e->hasActiveFocus()) e->setFocus(false);
  });
  e->installEventFilter(this);
  followAlternate();
  // The editor starts with what the controller holds (a restored draft).
  pullFromComposer();
}

void ComposerInputBridge::pushToComposer() {
  if (writing_ || !editor_ || !composer_) return;
  // Only the editor with focus speaks for the user.
  if (!active_ && !editor_->hasActiveFocus()) return;
  EditingValue v;
  v.text = editor_->property("text").toString();
  const int start = editor_->property("selectionStart").toInt();
  const int end = editor_->property("selectionEnd").toInt();
  const int cursor = editor_->property("cursorPosition").toInt();
  // The editor gives start and end in ascending order, and the cursor shows which end moves: with
  // 2, 5 and the cursor at 2, base is 5 and extent is 2, so a backward selection keeps its
  // direction.
  if (start == end) {
    v.selectionBase = v.selectionExtent = cursor;
  } else if (cursor == start) {
    v.selectionBase = end;
    v.selectionExtent = start;
  } else {
    v.selectionBase = start;
    v.selectionExtent = end;
  }
  v.composing = editor_->property("inputMethodComposing").toBool();
  composer_->setValueFromEditor(v);
}

void ComposerInputBridge::pullFromComposer() {
  if (!editor_ || !composer_) return;
  const EditingValue& v = composer_->value();
  // The text goes in before the selection, whose positions refer to the new text. A push between
  // the two steps would report the new text with a cursor not yet placed, and writing_ prevents
  // that.
  writing_ = true;
  if (editor_->property("text").toString() != v.text) editor_->setProperty("text", v.text);
  const int length = int(v.text.size());
  // A negative end stands for the end of the text, and larger ones are cut to its length.
  const int base = qBound(0, v.selectionBase < 0 ? length : v.selectionBase, length);
  const int extent = qBound(0, v.selectionExtent < 0 ? length : v.selectionExtent, length);
  if (base == extent) {
    QMetaObject::invokeMethod(editor_, "deselect");
    editor_->setProperty("cursorPosition", extent);
  } else {
    QMetaObject::invokeMethod(editor_, "select", Q_ARG(int, base), Q_ARG(int, extent));
  }
  writing_ = false;
}

void ComposerInputBridge::onFocus() {
  if (active_ && editor_ && composer_) composer_->onFocusChanged(editor_->hasActiveFocus());
}

// The other editor over the same composer changed the text: follow it,
// unless this one holds a composition (writing would cancel it).
void ComposerInputBridge::followComposer() {
  if (writing_ || !editor_ || !composer_) return;
  if (editor_->property("inputMethodComposing").toBool()) return;
  if (editor_->property("text").toString() != composer_->value().text) pullFromComposer();
}

bool ComposerInputBridge::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && composer_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    auto* key = static_cast<QKeyEvent*>(event);
    // True stops the key here, so that the editor does not act on it as well; false leaves it to
    // the editor.
    if (composer_->handleKey(event->type(), key->key(), key->modifiers())) {
      event->accept();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace nolu
