/*
 * Creates an optional QML item when its condition holds and removes it when the condition ends.
 * Changes to the condition, the keep flag, the source or the target item lead to update(), which
 * alone decides between make() and drop() and does nothing until componentComplete() has run.
 * make() takes its component from a cache held per engine, so objects naming the same file share
 * one compiled component.
 */
#include "core/views/ChatRowPart.h"

#include <QHash>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlInfo>
#include <QUrl>
#include <QVariantMap>

namespace nolu {
namespace {

// The parts' compiled files of one engine, made on first use and kept as
// long as the engine.
class PartFiles : public QObject {
 public:
  explicit PartFiles(QQmlEngine* engine) : QObject(engine), engine_(engine) { all().insert(engine, this); }
  // Runs while the engine deletes its children, so engine_ serves only as a key here. Without the
  // removal, a later engine at the same address would find a dangling entry.
  ~PartFiles() override { all().remove(engine_); }

  static QQmlComponent* componentFor(QQmlEngine* engine, const QUrl& url) {
    PartFiles* files = all().value(engine);
    if (!files) files = new PartFiles(engine);
    // A new address gets a null entry, and the reference lets the next line fill it in place. A
    // component that failed to compile stays cached as well.
    QQmlComponent*& component = files->components_[url];
    if (!component) component = new QQmlComponent(engine, url, QQmlComponent::PreferSynchronous, files);
    return component;
  }

 private:
  static QHash<QQmlEngine*, PartFiles*>& all() {
    static QHash<QQmlEngine*, PartFiles*> files;
    return files;
  }
  QQmlEngine* engine_;
  QHash<QUrl, QQmlComponent*> components_;
};

}  // namespace

ChatRowPart::ChatRowPart(QObject* parent) : QObject(parent) {}

ChatRowPart::~ChatRowPart() = default;

void ChatRowPart::setWhen(bool when) {
  if (when == when_) return;
  when_ = when;
  Q_EMIT whenChanged();
  update();
}

void ChatRowPart::setKeep(bool keep) {
  if (keep == keep_) return;
  keep_ = keep;
  Q_EMIT keepChanged();
  update();
}

void ChatRowPart::setSource(const QString& source) {
  if (source == source_) return;
  source_ = source;
  // A failure belongs to the old file, so the new one gets its own try. The old item must be
  // dropped before update(), which makes nothing while an item exists.
  failed_ = false;
  Q_EMIT sourceChanged();
  drop();
  update();
}

QQuickItem* ChatRowPart::into() const { return into_ ? into_.data() : qobject_cast<QQuickItem*>(parent()); }

void ChatRowPart::setInto(QQuickItem* into) {
  if (into == into_) return;
  into_ = into;
  Q_EMIT intoChanged();
  // Uses into() rather than the argument, because a null argument means falling back to the
  // declaring item.
  if (item_) item_->setParentItem(this->into());
  update();
}

QObject* ChatRowPart::host() const {
  if (host_) return host_;
  QQmlContext* context = qmlContext(this);
  return context ? context->contextObject() : nullptr;
}

void ChatRowPart::setHost(QObject* host) {
  if (host == host_) return;
  host_ = host;
  Q_EMIT hostChanged();
  if (item_) item_->setProperty("host", QVariant::fromValue(host));
}

void ChatRowPart::componentComplete() {
  complete_ = true;
  update();
}

void ChatRowPart::update() {
  if (!complete_) return;
  // With `when` false and `keep` true neither branch runs, so an item already made stays. Clearing
  // `keep` later comes back here and drops it.
  if (when_ && !item_ && !failed_) {
    make();
  } else if (!when_ && !keep_) {
    drop();
  }
}

QQuickItem* ChatRowPart::nextSibling(QQuickItem* into) const {
  // Declaration order is read from the children of `into`, so it means something only if this
  // object is one of them. For another target the result is null and make() leaves the part
  // stacked last.
  if (parent() != into) return nullptr;
  const QObjectList& siblings = into->children();
  const qsizetype at = siblings.indexOf(this);
  for (qsizetype i = at + 1; at >= 0 && i < siblings.size(); ++i) {
    QObject* sibling = siblings.at(i);
    // Another part is not a visual item itself, so the item it made stands in for it; one that has
    // made nothing is passed over.
    if (auto* part = qobject_cast<ChatRowPart*>(sibling)) {
      if (part->item_ && part->item_->parentItem() == into) return part->item_;
    } else if (auto* item = qobject_cast<QQuickItem*>(sibling); item && item->parentItem() == into) {
      return item;
    }
  }
  return nullptr;
}

void ChatRowPart::make() {
  QQuickItem* target = into();
  QQmlContext* context = qmlContext(this);
  QQmlEngine* engine = context ? context->engine() : nullptr;
  // Not marked as failed: a later change of source or target calls update() and tries again.
  if (!target || !engine || source_.isEmpty()) return;
  QQmlComponent* component = PartFiles::componentFor(engine, context->resolvedUrl(QUrl(source_)));
  if (!component->isReady()) {
    // A file that does not compile is reported once, not at every row.
    failed_ = true;
    qmlWarning(this) << source_ << ": " << component->errorString();
    return;
  }
  // As a script's createObject(parent, {host}): parent and host are set
  // before the part's bindings run.
  QObject* made = component->beginCreate(context);
  auto* part = qobject_cast<QQuickItem*>(made);
  if (!part) {
    // A begun creation has to be completed even when the object is of the wrong type and is
    // deleted right after.
    if (made) component->completeCreate();
    delete made;
    failed_ = true;
    qmlWarning(this) << source_ << " does not make an item";
    return;
  }
  // Keeps the JavaScript garbage collector from deleting the part; the QObject parent set next
  // deletes it along with this object.
  QQmlEngine::setObjectOwnership(part, QQmlEngine::CppOwnership);
  part->setParent(this);
  part->setParentItem(target);
  if (QQuickItem* next = nextSibling(target)) part->stackBefore(next);
  if (QObject* host = this->host(); host && part->metaObject()->indexOfProperty("host") >= 0)
    component->setInitialProperties(part, QVariantMap{{QStringLiteral("host"), QVariant::fromValue(host)}});
  component->completeCreate();
  item_ = part;
  Q_EMIT itemChanged();
}

void ChatRowPart::drop() {
  if (!item_) return;
  QQuickItem* part = item_;
  // Cleared before the signal, so listeners already read null, and an update() before the deferred
  // deletion can make a fresh part.
  item_ = nullptr;
  // Not deleted at once: what ends `when` may be the part's own signal.
  // Hidden, it stays in place until then: its bindings to its parent hold.
  part->setVisible(false);
  part->deleteLater();
  Q_EMIT itemChanged();
}

}  // namespace nolu
