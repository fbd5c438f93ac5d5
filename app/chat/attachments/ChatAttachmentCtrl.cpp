/*
 * Carries the files of one chat from a source to a sent message. Dialogs, camera, drops and
 * clipboard lead into stagePickedFile, which applies the rules and appends to staged_;
 * uploadAndSend then works on a batch copied from that list. Changes to staged_ pass through
 * setStaged, so the vector, the QML model and the signal stay in step. The coroutines can outlive
 * the controller, so after a suspension they test a QPointer and closed_ before using members
 * again. Drafts live in a process-wide map and, where a store exists, as JSON under the same key.
 */
#include "chat/attachments/ChatAttachmentCtrl.h"

#include "chat/attachments/ImageCompression.h"
#include "chat/attachments/StagedAttachmentModel.h"
#include "core/Clock.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/oss/OssService.h"
#include "core/platform/Clipboard.h"
#include "core/platform/FileDialogs.h"
#include "core/platform/MediaCapture.h"
#include "core/platform/PreferenceStore.h"
#include "core/profile/AppProfile.h"
#include "core/profile/PrivateFiles.h"
#include "im/send/SendRoad.h"
#include "media/editor/ImageEditorPage.h"
#include "media/editor/ImageEditorTextPrompt.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QPointer>
#include <QRandomGenerator>
#include <algorithm>

namespace nolu {

namespace {

// The attachment drafts of this process: key -> staged list.
QHash<QString, std::vector<PendingAttachment>>& attachDraftMemory() {
  // Static, so it outlives the controllers: one created later for the same draft key finds the
  // list here without reading the preference store.
  static QHash<QString, std::vector<PendingAttachment>> memory;
  return memory;
}

// A name we create inside our folder: letters, digits, "_", "-" and one
// short lower-case extension; nothing from outside decides a path.
QString attachSafeExtension(const QString& fileName) {
  // A doubtful extension is dropped whole, not repaired: "photo.PNG" gives "png", while "a.b/c"
  // yields "b/c", fails on the slash and gives an empty string.
  const QString ext = attachmentExtensionOf(fileName);
  if (ext.isEmpty() || ext.size() > 10) return QString();
  for (QChar c : ext)
    if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) return QString();
  return ext;
}

// The outside name contributes its checked extension and nothing else. "staged" with "cat.png"
// gives "staged_", up to 16 hex digits, then ".png". No look at existing files is made here;
// uniqueness rests on the 64 random bits.
QString attachUniqueName(const QString& prefix, const QString& fileName) {
  const QString ext = attachSafeExtension(fileName);
  const QString random = QString::number(QRandomGenerator::system()->generate64(), 16);
  return prefix + u'_' + random + (ext.isEmpty() ? QString() : u'.' + ext);
}

// restoreDrafts reads these keys back and clearAttachmentDraftFiles reads "tempPath", so renaming
// one here strands drafts already stored. The id, size and ownership are left out on purpose: a
// restore takes a new id, the size on disk, and ownership from where the file lies.
Json attachEntryJson(const PendingAttachment& a) {
  Json o = Json::object();
  o["type"] = attachmentTypeName(a.type).toStdString();
  o["fileName"] = a.fileName.toStdString();
  o["contentType"] = a.contentType.toStdString();
  o["tempPath"] = a.filePath.toStdString();
  // An explicit null marks a length that was not set, as for staged images; restoreDrafts accepts
  // an integer alone, so null comes back as no value.
  if (a.contentLength)
    o["contentLength"] = *a.contentLength;
  else
    o["contentLength"] = nullptr;
  return o;
}

}  // namespace

// The model is a QObject child of the controller and is deleted with it, which is why the
// destructor has nothing to release.
ChatAttachmentCtrl::ChatAttachmentCtrl(ChatAttachmentDeps deps, QObject* parent)
    : QObject(parent), d_(std::move(deps)), model_(new StagedAttachmentModel(this)) {}

ChatAttachmentCtrl::~ChatAttachmentCtrl() = default;

QObject* ChatAttachmentCtrl::stagedModel() const { return model_; }

void ChatAttachmentCtrl::setDragHovering(bool hovering) {
  // Repeated drag events with the same state stop here, so bindings are not woken for nothing.
  if (dragHovering_ == hovering) return;
  dragHovering_ = hovering;
  Q_EMIT dragHoveringChanged();
}

void ChatAttachmentCtrl::toast(const QString& text, bool error) { d_.showToast(text, error); }

// The way to change the staged list. Callers build a complete new vector and hand it over; staged_
// and the model are both updated before the signal, so a slot that reads stagedCount sees the new
// state.
void ChatAttachmentCtrl::setStaged(std::vector<PendingAttachment> items) {
  staged_ = std::move(items);
  model_->setItems(staged_);
  Q_EMIT stagedChanged();
}

void ChatAttachmentCtrl::append(PendingAttachment item) {
  // Callers pass 0 as the id and the real one is given here. Ids start at 1 and are not reused by
  // this controller, so the editor and the upload can find an item again after the list has
  // shifted.
  item.id = nextId_++;
  std::vector<PendingAttachment> next = staged_;
  next.push_back(std::move(item));
  setStaged(std::move(next));
}

// ---------------------------------------------------------------- rules

bool ChatAttachmentCtrl::canAttach() {
  // Not a plain query: a refusal shows a toast and a success emits attachAccepted. The sources
  // call it before opening a dialog and stagePickedFile calls it again per file, because the state
  // can change in between; picking three acceptable documents runs it four times.
  if (d_.sessionId.isEmpty()) {
    toast(i18n("chat_attachment_no_session"));
    return false;
  }
  if (d_.uploading()) {
    toast(i18n("chat_attachment_uploading"), false);
    return false;
  }
  const QString reason = d_.sendBlockReason();
  if (reason.isEmpty()) {
    Q_EMIT attachAccepted();
    return true;
  }
  toast(reason);
  toast(i18n("chat_attachment_cannot_speak"));
  return false;
}

// Sorts the file into document, video, SVG or raster image and applies the limits of that kind.
// Nothing is returned: a refusal shows as no new entry in staged_, which callers detect by count
// or path. The first three kinds finish without suspending; a raster image suspends while it is
// re-encoded. The parameters are taken by value because the coroutine may still need them after
// its caller has gone.
QCoro::Task<> ChatAttachmentCtrl::stagePickedFile(QString path, QString mimeType, QString fileName, bool ownedFile) {
  if (closed_ || !canAttach()) co_return;
  QPointer<ChatAttachmentCtrl> self(this);
  // Size from the file system first: nothing is read before the limits pass.
  const QFileInfo info(path);
  if (!info.exists() || info.isDir()) co_return;
  const qint64 size = info.size();
  const qint64 now = d_.clock.nowMs();
  ChatAttachmentType kind = attachmentKindOf(fileName, mimeType);
  if (kind == ChatAttachmentType::file) {
    // The name is settled before the extension test, so the test sees the same name that is staged
    // and later sent, even when the given one was empty.
    const QString name = generatedAttachmentName(fileName, ChatAttachmentType::file, now);
    const QString extension = attachmentExtensionOf(name);
    if (!allowedDocumentExtensions().contains(extension) && !audioExtensions().contains(extension)) {
      toast(unsupportedDocumentText());
      co_return;
    }
    if (size <= 0) {
      toast(i18n("chat_attachment_file_empty"));
      co_return;
    }
    // The limit itself is allowed: 209,715,200 bytes pass, one more is refused.
    if (size > kDocumentMaxBytes) {
      toast(i18n("chat_attachment_file_too_large"));
      co_return;
    }
    // The leading 0 is replaced in append. The size is given twice, as the size and as the content
    // length; the image branches leave the second unset.
    append({0, kind, name, mimeTypeForExtension(name, kind), path, size, size, ownedFile});
    co_return;
  }
  if (kind == ChatAttachmentType::video) {
    if (size <= 0 || size > kVideoMaxBytes) {
      toast(i18n("chat_attachment_video_too_large"));
      co_return;
    }
    const QString name = generatedAttachmentName(fileName, kind, now);
    append({0, kind, name, mimeTypeForExtension(name, kind), path, size, size, ownedFile});
    co_return;
  }
  const QString name = generatedAttachmentName(fileName, ChatAttachmentType::image, now);
  const QString type = mimeTypeForExtension(name, ChatAttachmentType::image);
  if (size <= 0) co_return;
  if (type == u"image/svg+xml") {
    // Vector images go as they are: a re-encode would change what they are.
    if (size > kImageMaxBytes) {
      toast(i18n("chat_attachment_image_too_large"));
      co_return;
    }
    append({0, kind, name, type, path, size, std::nullopt, ownedFile});
    co_return;
  }
  // This bounds the input, not what is sent: a 20 MiB photo goes on to compression although it is
  // far above kImageMaxBytes.
  if (size > kImageInputMaxBytes) {
    toast(i18n("chat_attachment_image_too_large"));
    co_return;
  }
  // The list may change during this wait. That does no harm, since append copies staged_ afresh
  // after the checks below.
  const CompressedImage result = co_await compressImageForUpload(path, name, type);
  if (!self || closed_) co_return;
  switch (result.outcome) {
    case CompressionOutcome::undecodable: {
      // Not a picture after all: it goes as a plain file.
      const QString fileType = QStringLiteral("application/octet-stream");
      // The entry changes type and content type but keeps the path and the name, so a text file
      // called "x.png" is still shown under that name.
      append({0, ChatAttachmentType::file, name, fileType, path, size, size, ownedFile});
      co_return;
    }
    case CompressionOutcome::tooLarge:
      toast(i18n("chat_attachment_image_too_large"));
      co_return;
    case CompressionOutcome::unchanged:
      // The staged path is still the source file, and ownership stays as the caller gave it: a
      // picture picked by the user is not ours to delete.
      append({0, kind, result.fileName, result.contentType, path, size, std::nullopt, ownedFile});
      co_return;
    case CompressionOutcome::compressed:
      break;
  }
  const QString folder = attachmentFolder();
  QString error;
  if (!ensurePrivateFolder(folder, &error)) {
    diagnosticLog(QStringLiteral("[Attach] staging folder error: ") + error);
    toast(i18n("oss_upload_error"));
    co_return;
  }
  // The random name exists on disk alone; the message carries result.fileName.
  const QString target = QDir(folder).filePath(attachUniqueName(QStringLiteral("staged"), result.fileName));
  if (!writePrivateFileAtomically(target, result.bytes, &error)) {
    diagnosticLog(QStringLiteral("[Attach] staging write error: ") + error);
    toast(i18n("oss_upload_error"));
    co_return;
  }
  // Runs after the new copy is written, so a failed write does not cost the source. It applies to
  // a pasted picture, whose first file the compressed one replaces; a file picked by the user
  // arrives with ownedFile false and stays.
  if (ownedFile && isInsideAttachmentFolder(path)) QFile::remove(path);
  // Size and ownership now describe the compressed copy, so it is deleted when it is removed from
  // the list or sent.
  append({0, kind, result.fileName, result.contentType, target, qint64(result.bytes.size()), std::nullopt, true});
}

// Pasted data goes to disk first so that it can pass through stagePickedFile like any other file.
// The copy is handed over as owned, which lets later steps delete it.
QCoro::Task<> ChatAttachmentCtrl::stageBytes(QByteArray bytes, QString fileName, QString mimeType) {
  if (bytes.isEmpty()) co_return;
  const QString folder = attachmentFolder();
  QString error;
  if (!ensurePrivateFolder(folder, &error)) {
    diagnosticLog(QStringLiteral("[Attach] staging folder error: ") + error);
    co_return;
  }
  const QString target = QDir(folder).filePath(attachUniqueName(QStringLiteral("pasted"), fileName));
  if (!writePrivateFileAtomically(target, bytes, &error)) {
    diagnosticLog(QStringLiteral("[Attach] staging write error: ") + error);
    co_return;
  }
  QPointer<ChatAttachmentCtrl> self(this);
  co_await stagePickedFile(target, mimeType, fileName, true);
  // Refused, or the chat went while the picture was re-encoded: our copy
  // goes again.
  if (!self || closed_) {
    QFile::remove(target);
    co_return;
  }
  // stagePickedFile gives no answer, so the path tells. If the target is staged it stays; if it
  // was refused it is deleted here; if a compressed copy took its place it is already gone and the
  // removal has no effect.
  const bool kept = std::any_of(staged_.begin(), staged_.end(), [&](const auto& a) { return a.filePath == target; });
  if (!kept) QFile::remove(target);
}

void ChatAttachmentCtrl::removeStagedAt(int index) {
  if (index < 0 || index >= int(staged_.size())) return;
  std::vector<PendingAttachment> next = staged_;
  // Copied before the erase, because the path is needed afterwards. The list is updated first and
  // the file deleted last, so the model does not show an entry whose file has just vanished.
  const PendingAttachment gone = next[std::size_t(index)];
  next.erase(next.begin() + index);
  setStaged(std::move(next));
  deleteOwnedFile(gone);
}

// The returned task is dropped: a QCoro task starts at once and runs on without being awaited.
void ChatAttachmentCtrl::editStagedImageAt(int index) { editStagedImage(index); }

QCoro::Task<> ChatAttachmentCtrl::editStagedImage(int index) {
  if (index < 0 || index >= int(staged_.size()) || closed_) co_return;
  // A copy, not a reference: the vector can be replaced while the editor is open. Its id, not the
  // index, finds the entry again at the end.
  const PendingAttachment item = staged_[std::size_t(index)];
  if (item.type != ChatAttachmentType::image) co_return;
  QFile file(item.filePath);
  QByteArray bytes;
  // A missing, empty or oversized file leaves bytes empty and the edit ends before an editor
  // opens.
  if (file.size() > 0 && file.size() <= kImageInputMaxBytes && file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  file.close();
  if (bytes.isEmpty()) co_return;
  QPointer<ChatAttachmentCtrl> self(this);
  ImageEditorDeps editorDeps{
      .clock = d_.clock,
      .askText = &askImageEditorText,
      .showToast = d_.showToast,
  };
  QCoro::Task<std::optional<ImageEditorResult>> editing =
      openImageEditorPage(item.contentType, item.fileName, std::move(bytes), editorDeps);
  std::optional<ImageEditorResult> edited = co_await std::move(editing);
  if (!self || closed_ || !edited) co_return;
  // The edited picture passes the rules again from a file of ours.
  const QString folder = attachmentFolder();
  QString error;
  const QString target = QDir(folder).filePath(attachUniqueName(QStringLiteral("edited"), edited->fileName));
  if (!ensurePrivateFolder(folder, &error) || !writePrivateFileAtomically(target, edited->bytes, &error)) {
    diagnosticLog(QStringLiteral("editStagedImage error: ") + error);
    toast(i18n("oss_upload_error"));
    co_return;
  }
  const CompressedImage compressed = co_await compressImageForUpload(target, edited->fileName, edited->mimeType);
  // No list entry names the new file yet, so leaving without this removal would strand it in the
  // folder.
  if (!self || closed_) {
    QFile::remove(target);
    co_return;
  }
  // Describes the editor's own file under the old id. The unchanged outcome keeps its path and
  // size; the compressed one replaces path, name, type and size below.
  PendingAttachment next{item.id, ChatAttachmentType::image, edited->fileName, edited->mimeType,
                         target,  QFileInfo(target).size(),  std::nullopt,     true};
  switch (compressed.outcome) {
    case CompressionOutcome::undecodable:
    case CompressionOutcome::tooLarge:
      // staged_ has not been touched at this point, so the picture from before the edit stays
      // staged.
      QFile::remove(target);
      toast(i18n("chat_attachment_image_too_large"));
      co_return;
    case CompressionOutcome::unchanged:
      next.fileName = compressed.fileName;
      next.contentType = compressed.contentType;
      break;
    case CompressionOutcome::compressed: {
      // The editor's file is no longer needed, since the compressed bytes are in memory. Should
      // the write below fail, the list still holds the earlier picture and its file.
      QFile::remove(target);
      next.filePath = QDir(folder).filePath(attachUniqueName(QStringLiteral("edited"), compressed.fileName));
      if (!writePrivateFileAtomically(next.filePath, compressed.bytes, &error)) {
        diagnosticLog(QStringLiteral("editStagedImage error: ") + error);
        toast(i18n("oss_upload_error"));
        co_return;
      }
      next.fileName = compressed.fileName;
      next.contentType = compressed.contentType;
      next.size = qint64(compressed.bytes.size());
      break;
    }
  }
  // The list may have moved while the editor was open: the picture keeps
  // its place by its identity, and one removed meanwhile stays removed.
  std::vector<PendingAttachment> list = staged_;
  const auto at = std::find_if(list.begin(), list.end(), [&](const PendingAttachment& a) { return a.id == item.id; });
  if (at == list.end()) {
    QFile::remove(next.filePath);
    co_return;
  }
  // Kept before it is overwritten, so its file can go once the list names the new one. An original
  // chosen by the user is left alone by deleteOwnedFile.
  const PendingAttachment before = *at;
  *at = next;
  setStaged(std::move(list));
  deleteOwnedFile(before);
}

void ChatAttachmentCtrl::deleteOwnedFile(const PendingAttachment& item) const {
  // Both conditions must hold: an owned flag on a path outside the folder deletes nothing.
  if (item.ownedFile && isInsideAttachmentFolder(item.filePath)) QFile::remove(item.filePath);
}

// ---------------------------------------------------------------- sources

void ChatAttachmentCtrl::pickAndSendFile() { runPickDocuments(); }
void ChatAttachmentCtrl::pickAndSendImage(bool fromCamera) { pickImages(fromCamera); }
void ChatAttachmentCtrl::pickAndSendVideo(bool fromCamera) { pickVideo(fromCamera); }

void ChatAttachmentCtrl::pickFromSource(const QString& kind, bool fromCamera) {
  if (kind == u"video")
    pickAndSendVideo(fromCamera);
  else if (kind == u"image")
    pickAndSendImage(fromCamera);
}

bool ChatAttachmentCtrl::cameraAvailable() const {
  MediaCapture* capture = d_.mediaCapture.get();
  return capture && capture->cameraAvailable();
}

QCoro::Task<> ChatAttachmentCtrl::runPickDocuments() {
  if (!canAttach()) co_return;
  FileDialogs* dialogs = &d_.fileDialogs.get();
  if (!dialogs) co_return;
  QPointer<ChatAttachmentCtrl> self(this);
  FileDialogOptions options;
  options.multiple = true;
  options.title = i18n("chat_attachment_upload_file");
  QStringList patterns;
  // Builds a Qt name filter such as "Title (*.a *.b)". The second filter admits other files, so
  // the dialog does not replace the checks in stagePickedFile.
  for (const QString& ext : allowedDocumentExtensions()) patterns.append(QStringLiteral("*.") + ext);
  options.nameFilters = {i18n("chat_attachment_upload_file") + QStringLiteral(" (") + patterns.join(u' ') + u')',
                         FileDialogs::allFilesFilter(i18n("file_dialog_all_files"))};
  options.folder = FileDialogs::startFolder(d_.prefs.get());
  const QStringList picked = co_await dialogs->openFiles(options);
  // The folder is remembered even if the chat closed meanwhile; d_ merely has to exist still. The
  // loop then tests closed_.
  if (!self) co_return;
  FileDialogs::rememberFolder(d_.prefs.get(), picked);
  for (const QString& path : picked) {
    if (!self || closed_) co_return;
    const QFileInfo info(path);
    if (info.size() <= 0) {
      toast(i18n("chat_attachment_file_empty"));
      continue;
    }
    co_await stagePickedFile(path, QString(), info.fileName());
  }
}

QCoro::Task<> ChatAttachmentCtrl::pickImages(bool fromCamera) {
  if (!canAttach()) co_return;
  QPointer<ChatAttachmentCtrl> self(this);
  QStringList picked;
  if (fromCamera) {
    MediaCapture* capture = d_.mediaCapture.get();
    if (!capture || !capture->cameraAvailable()) co_return;
    // No check is needed directly after this wait: picked belongs to the coroutine, and the loop
    // tests self before it touches the controller.
    const std::optional<QString> photo = co_await capture->takePhoto();
    if (photo) picked.append(*photo);
  } else {
    FileDialogs* dialogs = &d_.fileDialogs.get();
    if (!dialogs) co_return;
    FileDialogOptions options;
    options.multiple = true;
    options.title = i18n("chat_attachment_upload_image");
    options.nameFilters = FileDialogs::imageNameFilters(i18n("file_dialog_images"))
                          << FileDialogs::allFilesFilter(i18n("file_dialog_all_files"));
    options.folder = FileDialogs::startFolder(d_.prefs.get());
    picked = co_await dialogs->openFiles(options);
    if (!self) co_return;
    FileDialogs::rememberFolder(d_.prefs.get(), picked);
  }
  for (const QString& path : picked) {
    if (!self || closed_) co_return;
    const QFileInfo info(path);
    if (info.size() <= 0) {
      toast(i18n("chat_attachment_file_empty"));
      continue;
    }
    // The count stands in for a result. With two entries before the call, three afterwards means
    // the picture was taken and the loop goes on; still two means it was refused. An empty file is
    // skipped above and does not end the pick.
    const int before = stagedCount();
    co_await stagePickedFile(path, QString(), info.fileName());
    // A picture the rules refused ends the pick; the ones before it stay.
    if (!self || stagedCount() == before) co_return;
  }
}

QCoro::Task<> ChatAttachmentCtrl::pickVideo(bool fromCamera) {
  if (!canAttach()) co_return;
  QPointer<ChatAttachmentCtrl> self(this);
  std::optional<QString> picked;
  if (fromCamera) {
    MediaCapture* capture = d_.mediaCapture.get();
    if (!capture || !capture->cameraAvailable()) co_return;
    picked = co_await capture->recordVideo();
  } else {
    FileDialogs* dialogs = &d_.fileDialogs.get();
    if (!dialogs) co_return;
    FileDialogOptions options;
    options.title = i18n("chat_attachment_upload_video");
    QStringList patterns;
    for (const QString& ext : videoExtensions()) patterns.append(QStringLiteral("*.") + ext);
    options.nameFilters = {i18n("chat_attachment_upload_video") + QStringLiteral(" (") + patterns.join(u' ') + u')',
                           FileDialogs::allFilesFilter(i18n("file_dialog_all_files"))};
    options.folder = FileDialogs::startFolder(d_.prefs.get());
    const QStringList files = co_await dialogs->openFiles(options);
    if (!self) co_return;
    FileDialogs::rememberFolder(d_.prefs.get(), files);
    // Multiple selection was not asked for, so one path is expected; an empty list leaves picked
    // unset and the method ends below.
    if (!files.isEmpty()) picked = files.constFirst();
  }
  if (!self || closed_ || !picked) co_return;
  // The video's own size on disk decides, before anything is read.
  co_await stagePickedFile(*picked, QString(), QFileInfo(*picked).fileName());
}

void ChatAttachmentCtrl::handleDroppedUrls(const QList<QUrl>& urls) {
  // Cleared before the URLs are looked at, so the hover state ends even when the drop held no
  // local file.
  setDragHovering(false);
  QStringList paths;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  if (!paths.isEmpty()) handleDroppedFiles(paths);
}

QCoro::Task<> ChatAttachmentCtrl::handleDroppedFiles(QStringList paths) {
  QPointer<ChatAttachmentCtrl> self(this);
  for (const QString& path : paths) {
    if (!self || closed_) co_return;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir() || info.size() <= 0) continue;
    // Awaited one by one to keep the drop order: otherwise a document could overtake a picture
    // that is still being re-encoded.
    co_await stagePickedFile(path, QStringLiteral("application/octet-stream"), info.fileName());
  }
}

bool ChatAttachmentCtrl::pasteFromClipboard() {
  Clipboard* clipboard = &d_.clipboard.get();
  if (!clipboard || closed_) return false;
  // An image wins over files when the clipboard offers both. The answer true means the paste was
  // taken up, not that it was staged: the rules may still refuse it after this method has
  // returned.
  const QImage image = clipboard->image();
  if (!image.isNull()) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "png").write(image)) {
      diagnosticLog(QStringLiteral("粘贴剪贴板附件失败: ") + QStringLiteral("无法把剪贴板图片编码为 PNG"));
      toast(i18n("chat_attachment_paste_failed"));
      return false;
    }
    // The name shown and sent; at clock value 1234 it is "clipboard_1234.png". The file on disk
    // gets its own name in stageBytes.
    const QString name = QStringLiteral("clipboard_%1.png").arg(d_.clock.nowMs());
    stageBytes(std::move(png), name, QStringLiteral("image/png"));
    return true;
  }
  for (const QString& path : clipboard->files()) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir() || info.size() <= 0) continue;
    stagePickedFile(path, QStringLiteral("application/octet-stream"), info.fileName());
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- upload

namespace {

// The upload steps touch no chat state: they run on after a chat that closed
// meanwhile, to clean up what they stored.
QCoro::Task<std::optional<UploadedAttachment>> uploadOneAttachment(QPointer<OssService> oss, PendingAttachment item) {
  // The service is held by QPointer and tested again after the first wait, since it may be
  // destroyed while the request runs. An empty result stands for failure at any step.
  if (!oss) co_return std::nullopt;
  const std::optional<PresignResult> presign = co_await oss->getPresignedUrl(item.fileName, item.contentType);
  if (!presign || !oss) co_return std::nullopt;
  UploadedAttachment out;
  out.objectKey = presign->objectKey;
  out.attachment = {presign->accessUrl, attachmentTypeName(item.type), item.fileName, item.contentType, item.size};
  // Looked at again here because the file may have been deleted or emptied since it was staged.
  const QFileInfo info(item.filePath);
  if (!info.exists() || info.size() <= 0) co_return std::nullopt;
  const bool stored = co_await oss->uploadFile(presign->uploadUrl, item.filePath, item.contentType);
  if (!stored) co_return std::nullopt;
  co_return out;
}

QCoro::Task<> deleteUploadedObjects(QPointer<OssService> oss, std::vector<std::optional<UploadedAttachment>> outcomes) {
  QStringList keys;
  for (const auto& o : outcomes) {
    if (!o) continue;
    const QString k = o->objectKey.trimmed();
    if (!k.isEmpty()) keys.append(k);
  }
  if (keys.isEmpty() || !oss) co_return;
  // A failed rollback is logged and goes no further; the caller gets no word of it.
  if (!co_await oss->deleteObjects(keys))
    diagnosticLog(QStringLiteral("rollback uploaded objects failed: ") + keys.join(QStringLiteral(", ")));
}

// All files or none: on any failure the uploaded ones are deleted again and
// the answer is empty.
QCoro::Task<std::vector<UploadedAttachment>> uploadAllAttachments(QPointer<OssService> oss,
                                                                  std::vector<PendingAttachment> items) {
  if (items.empty()) co_return {};
  std::vector<QCoro::Task<std::optional<UploadedAttachment>>> tasks;
  tasks.reserve(items.size());
  // Each task starts when it is created, so the uploads overlap. Awaiting them in list order keeps
  // outcomes in the order of the items, whichever finishes first.
  for (const PendingAttachment& item : items) tasks.push_back(uploadOneAttachment(oss, item));
  std::vector<std::optional<UploadedAttachment>> outcomes;
  bool failed = false;
  for (auto& task : tasks) {
    std::optional<UploadedAttachment> outcome = co_await std::move(task);
    // No early exit: the rollback must wait until the last upload has settled, or an object could
    // be stored after the deletion. With A, B and C where B fails, outcomes hold A, nothing and C,
    // and both A and C are deleted.
    if (!outcome) failed = true;
    outcomes.push_back(std::move(outcome));
  }
  if (failed) {
    co_await deleteUploadedObjects(oss, std::move(outcomes));
    co_return {};
  }
  std::vector<UploadedAttachment> out;
  for (auto& o : outcomes) out.push_back(std::move(*o));
  co_return out;
}

}  // namespace

QCoro::Task<> ChatAttachmentCtrl::uploadAndSend(std::vector<PendingAttachment> batch, QString text, Json extra,
                                                std::optional<QString> quoted, std::optional<QStringList> visibleTo) {
  QPointer<ChatAttachmentCtrl> self(this);
  // Held apart from self, so the rollback can still reach the service when the controller is gone.
  QPointer<OssService> oss(&d_.oss.get());
  Q_EMIT uploadingChanged(true);
  std::vector<UploadedAttachment> uploaded = co_await uploadAllAttachments(oss, batch);
  if (!self || closed_) {
    // Nothing will send them: they are not left in storage.
    co_await deleteUploadedObjects(oss, {uploaded.begin(), uploaded.end()});
    co_return;
  }
  // staged_ is untouched, so the files stay in the strip and the user can send again. An empty
  // batch ends here too.
  if (uploaded.empty()) {
    toast(i18n("oss_upload_failed"));
    Q_EMIT uploadingChanged(false);
    co_return;
  }
  std::vector<ChatMediaAttachment> attachments;
  for (const UploadedAttachment& u : uploaded) attachments.push_back(u.attachment);
  const QString lines = joinAttachmentLines(attachments);
  // "Hi" with two files gives "Hi", a line break and the attachment lines; without text there is
  // no leading break.
  const QString content = text.isEmpty() ? lines : text + u'\n' + lines;
  Json full = extra.is_object() ? extra : Json::object();
  Json list = Json::array();
  for (const ChatMediaAttachment& a : attachments) list.push_back(a.toJson());
  // Replaces an "attachments" entry that extra may have brought. The list follows the same order
  // as the lines in the content.
  full["attachments"] = std::move(list);
  d_.sendRoad.sendTextMessage({.content = content,
                               .sessionId = d_.sessionId,
                               .extra = full,
                               .quotedMessageId = quoted,
                               .visibleTo = visibleTo});
  // Only what went out leaves the strip: files staged meanwhile stay.
  std::vector<PendingAttachment> rest;
  // Matching is by id. If 1 and 2 were sent and 3 joined during the upload, 3 remains. That can
  // happen although canAttach refuses during an upload: a picture that passed it earlier may
  // finish its re-encoding later.
  for (const PendingAttachment& a : staged_) {
    const bool sent = std::any_of(batch.begin(), batch.end(), [&](const auto& b) { return b.id == a.id; });
    if (sent)
      deleteOwnedFile(a);
    else
      rest.push_back(a);
  }
  setStaged(std::move(rest));
  // Emitted once the sent files have left the list, and before the upload is reported as ended.
  Q_EMIT sentWithText(text);
  Q_EMIT uploadingChanged(false);
}

// ---------------------------------------------------------------- drafts

QString ChatAttachmentCtrl::attachDraftKey() const { return d_.draftKey(); }

// A folder given in the dependencies wins over the profile's. With neither the result is empty,
// and isInsideAttachmentFolder then answers false, so no file is deleted on its word.
QString ChatAttachmentCtrl::attachmentFolder() const {
  const QString given = d_.attachmentFolder;
  if (!given.isEmpty()) return given;
  const QString profile = AppProfile::currentProfileDirectory();
  return profile.isEmpty() ? QString() : QDir(profile).filePath(QStringLiteral("chat_draft_attach"));
}

bool ChatAttachmentCtrl::isInsideAttachmentFolder(const QString& path) const {
  const QString folder = attachmentFolder();
  if (folder.isEmpty() || path.isEmpty()) return false;
  // canonicalFilePath is empty for a folder that does not exist; the root test below keeps two
  // empty paths from counting as equal. Direct children alone qualify: "x.png" in the folder does,
  // "sub/x.png" does not.
  const QString root = QFileInfo(folder).canonicalFilePath();
  const QFileInfo info(path);
  // The file's folder resolved, the name as it stands: a link planted in our
  // folder is removed as a link, never followed.
  const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
  return !root.isEmpty() && parent == root && info.fileName() != u"." && info.fileName() != u"..";
}

void ChatAttachmentCtrl::saveAttachmentDrafts() {
  if (d_.sessionId.isEmpty()) return;
  const QString key = attachDraftKey();
  PreferenceStore* store = d_.prefs.get();
  // An empty strip is saved as no draft, which also removes the files the stored draft still
  // names.
  if (staged_.empty()) {
    attachDraftMemory().remove(key);
    clearAttachmentDraftFiles(key);
    return;
  }
  // Memory is filled first, so the draft survives within the process when there is no store or the
  // store refuses it.
  attachDraftMemory().insert(key, staged_);
  if (!store) return;
  Json entries = Json::array();
  for (const PendingAttachment& a : staged_) entries.push_back(attachEntryJson(a));
  if (!store->setString(key, QString::fromStdString(entries.dump())))
    diagnosticLog(QStringLiteral("[DraftAttach] write error: the preference store refused the draft"));
}

void ChatAttachmentCtrl::clearAttachmentDrafts() {
  // Leaves staged_ as it is; files still in the strip are spared by the check in
  // clearAttachmentDraftFiles.
  const QString key = attachDraftKey();
  attachDraftMemory().remove(key);
  clearAttachmentDraftFiles(key);
}

void ChatAttachmentCtrl::clearAttachmentDraftFiles(const QString& key) {
  PreferenceStore* store = d_.prefs.get();
  if (!store) return;
  // Read before the key is removed, since the text is the record of which files to delete. The key
  // goes even when the text turns out to be unreadable.
  const QString stored = store->getString(key).value_or(QString());
  store->remove(key);
  if (stored.isEmpty()) return;
  // The last argument turns parse exceptions off: bad text gives a discarded value, which is not
  // an array and ends the method.
  const Json entries = Json::parse(stored.toStdString(), nullptr, false);
  if (!entries.is_array()) return;
  for (const Json& e : entries) {
    if (!e.is_object() || !e.contains("tempPath") || !e["tempPath"].is_string()) continue;
    const QString path = QString::fromStdString(e["tempPath"].get<std::string>());
    // Only files we made, in our folder: a draft names the user's own picked
    // files too, and the stored text could have been changed.
    if (!isInsideAttachmentFolder(path)) continue;
    const bool stillStaged =
        std::any_of(staged_.begin(), staged_.end(), [&](const auto& a) { return a.filePath == path; });
    if (!stillStaged) QFile::remove(path);
  }
}

// Adds to the strip without passing stagePickedFile: no toast, no limits, no re-encoding. Skipping
// paths already present makes repeated restores harmless.
void ChatAttachmentCtrl::stageRestored(const std::vector<PendingAttachment>& items) {
  std::vector<PendingAttachment> next = staged_;
  for (PendingAttachment a : items) {
    if (!QFileInfo::exists(a.filePath)) continue;
    const bool already = std::any_of(next.begin(), next.end(), [&](const auto& b) { return b.filePath == a.filePath; });
    if (already) continue;
    // A draft kept in memory may carry ids from another controller, which could clash with those
    // given here.
    a.id = nextId_++;
    next.push_back(std::move(a));
  }
  // Entries are only added above, so an equal size means nothing changed and no signal is due.
  if (next.size() != staged_.size()) setStaged(std::move(next));
}

void ChatAttachmentCtrl::restoreDraftsFromMemory() {
  if (d_.sessionId.isEmpty()) return;
  const auto it = attachDraftMemory().constFind(attachDraftKey());
  if (it != attachDraftMemory().constEnd() && !it->empty()) stageRestored(*it);
}

void ChatAttachmentCtrl::restoreDrafts() {
  if (d_.sessionId.isEmpty()) return;
  const QString key = attachDraftKey();
  const auto it = attachDraftMemory().constFind(key);
  // Memory is preferred, and the store is read when memory has nothing for this key.
  if (it != attachDraftMemory().constEnd() && !it->empty()) {
    stageRestored(*it);
    return;
  }
  PreferenceStore* store = d_.prefs.get();
  if (!store) return;
  const QString stored = store->getString(key).value_or(QString());
  if (stored.isEmpty()) return;
  const Json entries = Json::parse(stored.toStdString(), nullptr, false);
  if (!entries.is_array()) return;
  std::vector<PendingAttachment> items;
  for (const Json& e : entries) {
    if (!e.is_object()) continue;
    // A missing or non-string field becomes an empty string, so a damaged entry falls out at the
    // test below instead of throwing.
    const auto text = [&](const char* k) {
      return e.contains(k) && e[k].is_string() ? QString::fromStdString(e[k].get<std::string>()) : QString();
    };
    const std::optional<ChatAttachmentType> type = attachmentTypeFromName(text("type"));
    const QString path = text("tempPath");
    const QFileInfo info(path);
    if (!type || path.isEmpty() || !info.isFile()) continue;
    PendingAttachment a;
    a.type = *type;
    a.fileName = text("fileName");
    a.contentType = text("contentType");
    a.filePath = path;
    // The size comes from the disk because the file may have changed since the draft was saved.
    a.size = info.size();
    if (e.contains("contentLength") && e["contentLength"].is_number_integer())
      a.contentLength = e["contentLength"].get<qint64>();
    // Ownership is derived from the location: a file picked by the user is restored without
    // permission to delete it.
    a.ownedFile = isInsideAttachmentFolder(path);
    items.push_back(std::move(a));
  }
  if (items.empty()) return;
  // Placed in memory so that the next restore in this process skips the store.
  attachDraftMemory().insert(key, items);
  stageRestored(items);
}

// Deletes and saves nothing. Running coroutines notice the flag at their next check, and no code
// here clears it again.
void ChatAttachmentCtrl::close() { closed_ = true; }

}  // namespace nolu
