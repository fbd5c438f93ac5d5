// A message's text file opened in the text document page: fetched whole
// (at most the size a document may have), then decoded by the page's state.
#include "chat/ChatCtrl.h"

#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/TextDocument.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/media/MediaFetchRoute.h"
#include "media/MessageMediaPolicy.h"
#include "remote_files/documents/TextDocumentCodec.h"
#include "remote_files/documents/TextDocumentEditorState.h"
#include "remote_files/picker/RemoteFilePickerModel.h"

#include <QCoroTask>

namespace nolu {
namespace {

struct TextAttachmentFetch {
  QByteArray bytes;
  QString openError;  // the page shows it (too large)
  bool failed = false;
};

QCoro::Task<TextAttachmentFetch> fetchTextAttachment(QUrl url, Clock& clock) {
  // The bounds of every text fetched for the viewer (a host file's preview
  // too): 15 s to connect, 30 s without data.
  HttpClientOptions options;
  options.connectTimeoutMs = 15'000;
  options.receiveTimeoutMs = 30'000;
  auto client = std::make_unique<HttpClient>(options, nullptr, &clock);
  HttpRequest request = HttpRequest::get(url.toString());
  request.responseType = ResponseType::Bytes;
  // Past the size a document may have, the fetch ends at once.
  CancelToken tooLarge;
  request.cancel = tooLarge;
  request.onReceiveProgress = [tooLarge](qint64 received, qint64 total) {
    if (received > textdoc::kMaxDecodedBytes || total > textdoc::kMaxDecodedBytes)
      tooLarge.cancel(QStringLiteral("too large"));
  };
  const HttpResult result = co_await client->send(std::move(request));
  if (tooLarge.isCancelled()) co_return TextAttachmentFetch{{}, QString::fromLatin1(textdoc::kTooLarge), false};
  if (!result.ok()) co_return TextAttachmentFetch{{}, {}, true};
  co_return TextAttachmentFetch{result.response().body, {}, false};
}

}  // namespace

void ChatCtrl::openAttachment(const QString& mediaUrl, const QString& fileName, const QString& contentType) {
  const QUrl url(mediaUrl.trimmed());
  // A text file on the chat agent's tailnet host comes through the media
  // proxy, as its pictures do.
  const bool tailnet = services_.tailnetMedia->carries(url);
  if (!RemoteFilePickerModel::isTextPreviewable(fileName, contentType) ||
      (!tailnet && !isAllowedMessageMediaUrl(url, QUrl(apiBaseUrl())))) {
    openAttachmentFile(mediaUrl);
    return;
  }
  if (openingTextDocument_) return;
  openingTextDocument_ = true;
  emit textDocumentLoadingChanged();
  [](ChatCtrl* self, QUrl target, QString name, bool tailnet, LivenessGuard alive) -> QCoro::Task<> {
    std::optional<QUrl> from = target;
    if (tailnet) {
      QCoro::Task<std::optional<QUrl>> routing = self->services_.tailnetMedia->fetchUrl(target);
      from = co_await std::move(routing);
      if (!alive || self->isClosed()) co_return;
    }
    TextAttachmentFetch fetched{{}, {}, true};
    if (from) {
      QCoro::Task<TextAttachmentFetch> fetching = fetchTextAttachment(*from, *self->services_.clock);
      fetched = co_await std::move(fetching);
    }
    if (!alive || self->isClosed()) co_return;
    self->openingTextDocument_ = false;
    emit self->textDocumentLoadingChanged();
    if (fetched.failed) {
      self->services_.showToast(i18n("text_document_open_failed"), true);
      co_return;
    }
    self->showTextDocument(std::move(fetched.bytes), TextDocumentDescriptor::forRemoteFile(target.toString(), name),
                           std::move(fetched.openError));
  }(this, url, fileName, tailnet, guard());
}

void ChatCtrl::showTextDocument(QByteArray bytes, TextDocumentDescriptor descriptor, QString openError) {
  if (textDocument_) textDocument_->deleteLater();
  textDocument_ = new TextDocumentEditorState(TextDocumentEditorDeps{*services_.nativeChannels, *services_.fileDialogs,
                                                                     *services_.clipboard, services_.showToast},
                                              std::move(bytes), std::move(descriptor), std::move(openError), this);
  emit textDocumentChanged();
}

QObject* ChatCtrl::textDocument() const { return textDocument_.data(); }

void ChatCtrl::closeTextDocument() {
  if (!textDocument_) return;
  textDocument_->deleteLater();
  textDocument_ = nullptr;
  emit textDocumentChanged();
}

}  // namespace nolu
