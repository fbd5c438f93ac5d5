#pragma once

#include "core/TextDocument.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QVariant>
#include <coroutine>
#include <deque>
#include <functional>

namespace nolu {

class FrameScheduler;
class NativeChannels;

// What the hook needs from the application.
struct OpenDocumentHookDeps {
  NativeChannels* channels = nullptr;  // none: no platform channel at all
  Ref<FrameScheduler> frames;          // the frame clock of the first route
  // Whether the root navigator exists yet.
  Callback<bool()> navigatorReady;
  // Shows the document page and completes (true) when the user closed it, or
  // false when it could not be opened.
  Callback<QCoro::Task<bool>(QByteArray bytes, TextDocumentDescriptor descriptor)> openPage;
};

// The open-document hook: the platform hands the application text documents
// over the channel "pub.zqv.nolu/text_document" (the one that started the
// program, and every later one). Documents are shown one after the other: the
// next opens when the user leaves the previous one.
class OpenDocumentHook : public QObject {
  Q_OBJECT
 public:
  explicit OpenDocumentHook(OpenDocumentHookDeps deps, QObject* parent = nullptr);

  // Once: sets the opener, installs the channel's handler, asks for the
  // initial document. A channel without a handler (or an error answer) means
  // no initial document, silently.
  QCoro::Task<> arm();
  bool isArmed() const { return armed_; }

  // A channel payload: a map with a map under "descriptor" and bytes under
  // "bytes". Anything else, and a descriptor without a handle, is ignored.
  QCoro::Task<> handleOpenedDocument(QVariant payload);
  QCoro::Task<> enqueueOpenedDocument(TextDocumentDescriptor descriptor, QByteArray bytes);
  QCoro::Task<> drainOpenedDocuments();

  int pendingCount() const { return int(pending_.size()); }
  bool isDraining() const { return draining_; }

 private:
  struct Pending {
    TextDocumentDescriptor descriptor;
    QByteArray bytes;
  };

  OpenDocumentHookDeps c_;
  std::deque<Pending> pending_;
  bool armed_ = false;
  bool handlerInstalled_ = false;
  bool openerSet_ = false;
  bool draining_ = false;
  bool drainScheduled_ = false;
};

}  // namespace nolu
