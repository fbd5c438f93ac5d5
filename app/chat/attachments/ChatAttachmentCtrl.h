#pragma once

#include "chat/attachments/PendingAttachment.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Maybe.h"
#include "core/wiring/Ref.h"
#include "markdown/tree/ChatMediaAttachment.h"
#include "media/editor/ImageEditorState.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

namespace nolu {

class Clipboard;
class Clock;
class FileDialogs;
class MediaCapture;
class OssService;
class PreferenceStore;
class SendRoad;
class StagedAttachmentModel;

// What the attachments of one chat use: the session, the clock, the send
// road, the chat's attachment services (see ChatServices) and the
// composer's say before a file is attached.
struct ChatAttachmentDeps {
  QString sessionId;
  Clock& clock;
  SendRoad& sendRoad;
  Ref<OssService> oss;
  Ref<Clipboard> clipboard;
  Ref<FileDialogs> fileDialogs;
  // The camera; absent on a machine without one (the source is not offered).
  Maybe<MediaCapture> mediaCapture;
  // Where the drafts and the last folder are kept; absent: memory only.
  Maybe<PreferenceStore> prefs;
  QString attachmentFolder;
  // The stored key of this chat's attachment draft (it names the user).
  Callback<QString()> draftKey;
  Callback<void(const QString& text, bool error)> showToast;
  // Whether an upload runs, and why sending is blocked (empty: it is not).
  Callback<bool()> uploading;
  Callback<QString()> sendBlockReason;
};

// What one file became in object storage.
struct UploadedAttachment {
  QString objectKey;
  ChatMediaAttachment attachment;
};

// The attachments of one chat: the rules every source passes, the staged
// list, the sources (file dialog, drop, clipboard), the upload with its
// rollback, and the attachment draft. A part of the chat controller; what
// the composer must do in answer it hears by signals.
class ChatAttachmentCtrl : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("a part of the chat controller")
  Q_PROPERTY(QObject* staged READ stagedModel CONSTANT)
  Q_PROPERTY(int stagedCount READ stagedCount NOTIFY stagedChanged)
  Q_PROPERTY(bool dragHovering READ dragHovering WRITE setDragHovering NOTIFY dragHoveringChanged)
  // Whether a camera can take photos and videos; the source sheet disables
  // its capture entry without one.
  Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)

 public:
  ChatAttachmentCtrl(ChatAttachmentDeps deps, QObject* parent);
  ~ChatAttachmentCtrl() override;

  const std::vector<PendingAttachment>& staged() const { return staged_; }
  int stagedCount() const { return int(staged_.size()); }
  QObject* stagedModel() const;
  bool dragHovering() const { return dragHovering_; }
  bool cameraAvailable() const;
  void setDragHovering(bool hovering);

  // ---- rules and staging ----
  bool canAttach();
  // Checks one file on disk (size first, then kind, type, limits; images over
  // the limit are re-encoded on the worker) and appends it when it passes.
  QCoro::Task<> stagePickedFile(QString path, QString mimeType, QString fileName, bool ownedFile = false);
  // Writes pasted bytes into the private folder, then stages them.
  QCoro::Task<> stageBytes(QByteArray bytes, QString fileName, QString mimeType);
  Q_INVOKABLE void removeStagedAt(int index);
  // The preview's edit button: the staged picture at `index` in the image
  // editor; its result, checked and compressed again, takes the picture's
  // place. Closing the editor without a result changes nothing.
  Q_INVOKABLE void editStagedImageAt(int index);
  QCoro::Task<> editStagedImage(int index);

  // ---- sources ----
  Q_INVOKABLE void pickAndSendFile();
  // Pictures: one photo from the camera, or several from the picture
  // dialog; a picture that cannot be brought under the limit ends the pick
  // (those before it stay staged).
  Q_INVOKABLE void pickAndSendImage(bool fromCamera = false);
  // One video from the camera or from the video dialog.
  Q_INVOKABLE void pickAndSendVideo(bool fromCamera = false);
  // The source sheet's choice: kind "image" or "video".
  Q_INVOKABLE void pickFromSource(const QString& kind, bool fromCamera);
  QCoro::Task<> pickImages(bool fromCamera);
  QCoro::Task<> pickVideo(bool fromCamera);
  // Local files dropped on the chat page, in order; folders and empty files
  // are skipped.
  Q_INVOKABLE void handleDroppedUrls(const QList<QUrl>& urls);
  QCoro::Task<> handleDroppedFiles(QStringList paths);
  // Ctrl+V: an image or the first readable file of the clipboard is staged
  // (true); otherwise false and the editor pastes the text.
  Q_INVOKABLE bool pasteFromClipboard();

  // ---- upload ----
  // The composer's send with staged files: one message with the text and a
  // line per file, or nothing sent and everything kept. All files or none:
  // on any failure the uploaded ones are deleted again; so are they when the
  // chat closes before the message went out.
  QCoro::Task<> uploadAndSend(std::vector<PendingAttachment> batch, QString text, Json extra,
                              std::optional<QString> quoted, std::optional<QStringList> visibleTo);

  // ---- drafts ----
  QString attachDraftKey() const;
  QString attachmentFolder() const;
  void saveAttachmentDrafts();
  void clearAttachmentDrafts();
  void restoreDraftsFromMemory();
  void restoreDrafts();
  // Deletes the stored draft and its files, but never a file outside the
  // private attachment folder, whatever the stored paths say.
  void clearAttachmentDraftFiles(const QString& key);

  void close();

 Q_SIGNALS:
  void stagedChanged();
  void dragHoveringChanged();
  // A source may attach now: the attachment panel closes.
  void attachAccepted();
  // The upload of a send started (true) or ended (false).
  void uploadingChanged(bool uploading);
  // The message with the files went out with this text.
  void sentWithText(const QString& text);

 private:
  void append(PendingAttachment item);
  void setStaged(std::vector<PendingAttachment> items);
  void stageRestored(const std::vector<PendingAttachment>& items);
  void deleteOwnedFile(const PendingAttachment& item) const;
  bool isInsideAttachmentFolder(const QString& path) const;
  void toast(const QString& text, bool error = true);
  QCoro::Task<> runPickDocuments();

  ChatAttachmentDeps d_;
  std::vector<PendingAttachment> staged_;
  StagedAttachmentModel* model_;
  bool dragHovering_ = false;
  quint64 nextId_ = 1;
  bool closed_ = false;
};

}  // namespace nolu
