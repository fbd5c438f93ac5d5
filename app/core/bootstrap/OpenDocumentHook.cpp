/*
 * Receives text documents from the platform channel, checks them and shows them one at a time. A
 * payload passes through handleOpenedDocument into the queue, and drainOpenedDocuments empties
 * that queue through the openPage callback. arm() has to come first, because a payload that
 * arrives before it is dropped. The coroutines can outlive the hook while suspended, so members
 * are touched after a wait only once a QPointer has confirmed the object.
 */
#include "core/bootstrap/OpenDocumentHook.h"

#include "core/DiagnosticLog.h"
#include "core/FrameScheduler.h"
#include "core/platform/NativeChannels.h"

#include <QPointer>

namespace nolu {

OpenDocumentHook::OpenDocumentHook(OpenDocumentHookDeps deps, QObject* parent) : QObject(parent), c_(std::move(deps)) {}

QCoro::Task<> OpenDocumentHook::arm() {
  if (armed_) co_return;
  // Set before the first suspension, so a second call made while the initial document is still
  // being fetched returns at once.
  armed_ = true;
  openerSet_ = true;
  if (!c_.channels) co_return;
  if (!handlerInstalled_) {
    handlerInstalled_ = true;
    QPointer<OpenDocumentHook> self(this);
    c_.channels->setMethodCallHandler(QString::fromLatin1(NativeChannels::kTextDocument),
                                      [self](const QString& method, const QVariant& arguments) {
                                        if (self && method == QLatin1String("documentOpened")) {
                                          self->handleOpenedDocument(arguments);
                                        }
                                      });
  }
  QPointer<OpenDocumentHook> self(this);
  const PlatformResult<QVariant> initial = co_await c_.channels->invoke(
      QString::fromLatin1(NativeChannels::kTextDocument), QStringLiteral("getInitialDocument"), QVariant());
  if (!self || !initial.ok()) co_return;
  // When this call does the draining, arm() completes only after the initial document's page has
  // closed.
  co_await handleOpenedDocument(initial.value());
}

QCoro::Task<> OpenDocumentHook::handleOpenedDocument(QVariant payload) {
  if (payload.typeId() != QMetaType::QVariantMap) co_return;
  const QVariantMap map = payload.toMap();
  const QVariant descriptor = map.value(QStringLiteral("descriptor"));
  const QVariant bytes = map.value(QStringLiteral("bytes"));
  if (descriptor.typeId() != QMetaType::QVariantMap || bytes.typeId() != QMetaType::QByteArray) co_return;
  const auto parsed = TextDocumentDescriptor::fromMap(descriptor.toMap());
  if (!parsed || !parsed->isOpenable() || !openerSet_) co_return;
  co_await enqueueOpenedDocument(*parsed, bytes.toByteArray());
}

QCoro::Task<> OpenDocumentHook::enqueueOpenedDocument(TextDocumentDescriptor descriptor, QByteArray bytes) {
  pending_.push_back({std::move(descriptor), std::move(bytes)});
  co_await drainOpenedDocuments();
}

QCoro::Task<> OpenDocumentHook::drainOpenedDocuments() {
  // A document queued while a page is open needs no drain of its own: the running loop reaches it.
  if (draining_ || pending_.empty()) co_return;
  if (!c_.navigatorReady()) {
    // The first route is not on screen yet: try again after the next frame.
    if (drainScheduled_) co_return;
    drainScheduled_ = true;
    QPointer<OpenDocumentHook> self(this);
    c_.frames->afterNextFrame([self] {
      if (!self) return;
      // Cleared before draining, so that a navigator still missing can schedule one more frame.
      self->drainScheduled_ = false;
      self->drainOpenedDocuments();
    });
    co_return;
  }
  draining_ = true;
  QPointer<OpenDocumentHook> self(this);
  while (self && !pending_.empty()) {
    Pending next = std::move(pending_.front());
    // Taken off the queue before its page opens, so pendingCount() leaves out the document on
    // screen.
    pending_.pop_front();
    const bool shown = co_await c_.openPage(next.bytes, next.descriptor);
    if (!self) co_return;
    if (!shown) {
      // The failed document is dropped; the others wait for the next drain.
      diagnosticLog(QStringLiteral("❌ Opening text document failed: ") + next.descriptor.displayName());
      // With A, B and C queued and A failing, B and C stay queued; enqueueing D then opens B
      // first.
      break;
    }
  }
  if (self) draining_ = false;
}

}  // namespace nolu
