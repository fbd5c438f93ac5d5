/*
 * Opens a text document as a page of its own and finds the document now on screen, so that leaving
 * it can be held back. openTextDocumentPage packs the bytes and the descriptor into route
 * arguments; the binding unpacks them under the same keys and builds the document state and the
 * markdown services, which one TextDocumentRouteState holds for the page. shownTextDocument looks
 * at the top page, be it this route's or a chat's, and the two hold functions pass the next step
 * to the document it finds.
 */
#include "shell/routes/TextDocumentRoute.h"

#include "agent_chat/cards/ChatCard.h"
#include "chat/ChatCtrl.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/nav/RoutePage.h"
#include "core/platform/Clipboard.h"
#include "core/platform/FileDialogs.h"
#include "core/platform/NativeChannels.h"
#include "core/platform/Platform.h"
#include "core/routes/BindingScope.h"
#include "core/routes/ChatRouteTag.h"
#include "core/toast/ToastService.h"
#include "markdown/views/MarkdownViewServices.h"
#include "media/MessageMediaPolicy.h"
#include "remote_files/documents/TextDocumentEditorState.h"
#include "remote_files/media/LocalTailnetMediaProxy.h"
#include "shell/markdown/AppRendering.h"
#include "shell/routes/ChatNeighbours.h"

#include <QVariantMap>

namespace nolu {
namespace {

const QString kRoute = QStringLiteral("/text-document");
const QString kBytes = QStringLiteral("bytes");
const QString kDescriptor = QStringLiteral("descriptor");
// Used on both sides: the binding exposes the state under this key and shownTextDocument reads it
// back from the page, so the two must agree.
const QString kStateKey = QStringLiteral("textDocumentRoute");

// "/text-document" with {bytes, descriptor}: the document's state and the
// services its markdown is drawn with, for as long as the page is open.
class TextDocumentBinding : public RouteBinding {
 public:
  void dependencies(BindingScope& scope) override {
    // One tag per page: a document opened over another has its own state.
    static int opened = 0;
    // Counted up before use and never down, so the first page gets "text-document:1", the next
    // "text-document:2", and a closed page's tag does not come back.
    const QString tag = QStringLiteral("text-document:") + QString::number(++opened);
    const QVariantMap arguments = scope.route().arguments.toMap();
    // A missing argument does not fail: it gives empty bytes here and a default descriptor below.
    const QByteArray bytes = arguments.value(kBytes).toByteArray();
    const TextDocumentDescriptor descriptor = arguments.value(kDescriptor).value<TextDocumentDescriptor>();
    Platform& platform = Platform::app();
    ChatNeighbours& neighbours = ChatNeighbours::of(scope.container());
    // Created bare, like the document below; the TextDocumentRouteState that receives both deletes
    // them. The callbacks point into the container's neighbours, which are registered as permanent
    // and so outlast the page.
    auto* views = new MarkdownViewServices(MarkdownViewServices::Deps{
        Clock::app(), FrameScheduler::app(), appMarkdownRendering().pipeline, appDiagramLayouts(),
        platform.need<Clipboard>(), [links = &neighbours.links()](const QUrl& url) { links->openExternalLink(url); },
        [account = &neighbours.account(), proxy = &neighbours.mediaProxy()](const QUrl& url) {
          return isAllowedMessageMediaUrl(url, QUrl(account->apiBaseUrl())) || proxy->carries(url);
        },
        &cardKindOfCardLink});
    auto* document = new TextDocumentEditorState(
        TextDocumentEditorDeps{platform.need<NativeChannels>(), platform.need<FileDialogs>(),
                               platform.need<Clipboard>(),
                               [](const QString& text, bool error) { showToast(text, error); }},
        bytes, descriptor);
    scope.now(std::make_unique<TextDocumentRouteState>(document, views), tag);
    scope.expose<TextDocumentRouteState>(kStateKey, tag);
  }
};

}  // namespace

TextDocumentRouteState::TextDocumentRouteState(TextDocumentEditorState* document, MarkdownViewServices* markdownViews)
    : document_(document), markdownViews_(markdownViews) {}

TextDocumentRouteState::~TextDocumentRouteState() {
  // Deletion waits for the event loop, so a call into either object that is still on the stack can
  // finish first.
  if (document_) document_->deleteLater();
  if (markdownViews_) markdownViews_->deleteLater();
}

QObject* TextDocumentRouteState::documentObject() const { return document_.data(); }
QObject* TextDocumentRouteState::markdownViewsObject() const { return markdownViews_.data(); }

QCoro::Task<bool> openTextDocumentPage(QByteArray bytes, TextDocumentDescriptor descriptor) {
  RootRouteNavigator* nav = RootRouteNavigator::root();
  if (!nav) co_return false;
  // The descriptor travels as its own type inside a QVariant, and the binding must ask for that
  // same type to get it back.
  QVariantMap arguments{{kBytes, bytes}, {kDescriptor, QVariant::fromValue(descriptor)}};
  std::optional<QCoro::Task<QVariant>> shown = nav->pushNamed(kRoute, arguments);
  // Held by the page shown: pushed once its work is let go.
  if (!shown) co_return true;
  // Waits until the page is closed and drops its result. True therefore means either that the page
  // was shown and closed or that the push is being held; false means only that there was no root
  // navigator.
  co_await std::move(*shown);
  co_return true;
}

TextDocumentEditorState* shownTextDocument() {
  RootRouteNavigator* nav = RootRouteNavigator::root();
  RoutePage* top = nav ? nav->top() : nullptr;
  // A page that is already closed no longer counts as showing a document, even while it is still
  // on top.
  if (!top || top->isClosed()) return nullptr;
  if (top->path() == kRoute) {
    auto* state = qobject_cast<TextDocumentRouteState*>(top->object(kStateKey));
    return state ? state->document() : nullptr;
  }
  // On any other page a document can only belong to a chat. The chat is found by the tag its route
  // gives, so a route without a tag yields null.
  const std::optional<QString> tag = chatControllerTag(top->scope().route());
  Container& container = top->scope().container();
  if (!tag || !container.isRegistered<ChatCtrl>(*tag)) return nullptr;
  ChatCtrl* chat = container.find<ChatCtrl>(*tag);
  return chat ? qobject_cast<TextDocumentEditorState*>(chat->textDocument()) : nullptr;
}

bool holdLeaveOfShownWork(std::function<void()> proceed) {
  TextDocumentEditorState* document = shownTextDocument();
  // With no document on screen this is false and proceed is neither run nor kept, so the caller
  // has to carry on by itself.
  return document && document->holdLeave(std::move(proceed));
}

bool holdEndedLeaveOfShownWork(std::function<void()> proceed) {
  TextDocumentEditorState* document = shownTextDocument();
  return document && document->holdEndedLeave(std::move(proceed));
}

std::shared_ptr<RouteBinding> makeTextDocumentRouteBinding(const QString& bindingName) {
  // The name must match exactly, including case; any other gives null.
  if (bindingName == QLatin1String("TextDocumentBinding")) return std::make_shared<TextDocumentBinding>();
  return nullptr;
}

}  // namespace nolu
