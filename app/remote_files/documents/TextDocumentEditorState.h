#pragma once

#include "core/Liveness.h"
#include "core/TextDocument.h"
#include "core/wiring/Callback.h"
#include "remote_files/documents/TextDocumentChannel.h"
#include "remote_files/documents/TextDocumentCodec.h"

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace nolu {

class Clipboard;
class FileDialogs;
class NativeChannels;

// What an open text document page takes from outside.
struct TextDocumentEditorDeps {
  NativeChannels& channels;
  FileDialogs& dialogs;
  Clipboard& clipboard;
  // A short notice: error false is the success style.
  Callback<void(const QString& text, bool error)> showToast;
};

// One open text document: its bytes decoded once, the text being edited,
// the view mode, and saving it in the encoding it was read in (back to the
// host that supplied it when it takes it, else to a file the user picks).
class TextDocumentEditorState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by the page's opener")
  Q_PROPERTY(QString displayName READ displayName CONSTANT)
  // The saved encoding's name ("" when nothing decoded).
  Q_PROPERTY(QString encodingName READ encodingName NOTIFY savedChanged)
  Q_PROPERTY(bool hasError READ hasError CONSTANT)
  // Translation keys: the view looks them up, so they follow the language.
  Q_PROPERTY(QString errorKey READ errorKey CONSTANT)
  Q_PROPERTY(QString mode READ modeName NOTIFY modeChanged)
  Q_PROPERTY(bool markdown READ isMarkdown CONSTANT)
  Q_PROPERTY(bool small READ isSmall CONSTANT)
  // The source is one selectable text; a larger one is a list of lines.
  Q_PROPERTY(bool sourceAsOneText READ sourceAsOneText CONSTANT)
  Q_PROPERTY(bool canWrite READ canWrite CONSTANT)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  // The text as the plain editor holds it (every line break one LF); a
  // change comes back with each untouched line's own break.
  Q_PROPERTY(QString editorText READ editorText WRITE setEditorText NOTIFY textChanged)
  Q_PROPERTY(bool dirty READ dirty NOTIFY dirtyChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
  Q_PROPERTY(bool showsPreviewToggle READ showsPreviewToggle CONSTANT)
  Q_PROPERTY(bool showsEdit READ showsEdit NOTIFY modeChanged)
  Q_PROPERTY(QString saveTipKey READ saveTipKey CONSTANT)
  // The fence language of the source view ("" for none).
  Q_PROPERTY(QString language READ language CONSTANT)
  Q_PROPERTY(int lineCount READ lineCount NOTIFY textChanged)
  // The page is to go whatever the answer (the session behind it ended):
  // the question offers no way to stay.
  Q_PROPERTY(bool mustLeave READ mustLeave NOTIFY mustLeaveChanged)

 public:
  enum class Mode { preview, source, edit };
  static constexpr qint64 kSmallDocumentBytes = 2 * 1024 * 1024;
  // A text item lays its whole text out on the UI thread: 256 KiB take
  // under a second to show, 2 MiB about five.
  static constexpr qint64 kOneTextSourceBytes = 256 * 1024;

  // `openError`: the document could not be fetched whole (too large),
  // shown as a decoding error.
  TextDocumentEditorState(TextDocumentEditorDeps deps, QByteArray bytes, TextDocumentDescriptor descriptor,
                          QString openError = {}, QObject* parent = nullptr);
  ~TextDocumentEditorState() override;

  const TextDocumentDescriptor& descriptor() const { return descriptor_; }
  QString displayName() const { return descriptor_.displayName(); }
  QString subtitle() const;
  QString encodingName() const { return saved_ ? textDocumentEncodingName(saved_->encoding) : QString(); }
  QString errorKey() const;
  QString saveTipKey() const;
  bool hasError() const { return !decodeError_.isEmpty(); }
  const QString& decodeError() const { return decodeError_; }
  QString errorText() const;
  Mode mode() const { return mode_; }
  QString modeName() const;
  bool isMarkdown() const;
  bool isSmall() const { return bytes_.size() <= kSmallDocumentBytes; }
  bool sourceAsOneText() const { return bytes_.size() <= kOneTextSourceBytes; }
  bool canWrite() const { return descriptor_.canWrite(); }
  const QString& text() const { return text_; }
  void setText(const QString& text);
  QString editorText() const { return withLineFeeds(text_); }
  void setEditorText(const QString& text);
  static QString withLineFeeds(QString text);
  // `edited` (LF breaks only) with the breaks of `before` kept on the lines
  // it leaves as they were; edited lines take the breaks of the lines they
  // replace, added ones `lineBreak`.
  static QString withOwnLineBreaks(const QString& before, const QString& edited, const QString& lineBreak);
  // The break most of the document's lines end with ("\n" when none).
  const QString& lineBreak() const { return lineBreak_; }
  bool dirty() const { return dirty_; }
  bool saving() const { return saving_; }
  bool showsPreviewToggle() const { return !hasError() && isMarkdown() && isSmall(); }
  bool showsEdit() const { return !hasError() && isSmall() && mode_ != Mode::edit; }
  QString saveTip() const;
  QString language() const;
  const std::optional<DecodedTextDocument>& saved() const { return saved_; }

  // The source view of a large document: one line at a time.
  int lineCount() const { return int(lineStarts_.size()); }
  Q_INVOKABLE QString lineAt(int index) const;

  Q_INVOKABLE void togglePreview();
  Q_INVOKABLE void edit();
  Q_INVOKABLE void copyAll();
  // Copies [from, to) of the line-feed form (editorText) as the document
  // holds it: a copy from the source view keeps its own line breaks.
  Q_INVOKABLE void copyRange(int from, int to);
  QString textOfRange(int from, int to) const;
  Q_INVOKABLE void requestSave();
  Q_INVOKABLE void requestSaveAs();
  // The page is to be left: closes at once when nothing is unsaved, else
  // asks (leaveConfirmationRequested) and goes on with resolveLeave.
  Q_INVOKABLE void requestClose();
  // "save", "discard", or anything else (cancel, dismissed): stay.
  Q_INVOKABLE void resolveLeave(const QString& choice);
  // Something beyond the page (another conversation, the window closing)
  // would take it away. False when nothing is unsaved: go on at once. Else
  // the page asks, as requestClose does, and true: `proceed` runs once the
  // page has closed (discarded, or saved clean); cancelling drops it.
  bool holdLeave(std::function<void()> proceed);
  // The same for a way out that cannot be refused (signed out by the
  // server): the question has no Cancel and is asked until the edits are
  // saved or discarded; then `proceed` runs. False when nothing is unsaved.
  bool holdEndedLeave(std::function<void()> proceed);
  bool mustLeave() const { return mustLeave_; }

  QCoro::Task<> save();
  QCoro::Task<> saveAs();
  void markSaved(TextDocumentEncoding encoding, bool switchView = true);

 Q_SIGNALS:
  void modeChanged();
  void textChanged();
  void dirtyChanged();
  void savingChanged();
  void savedChanged();
  void leaveConfirmationRequested();
  void closeRequested();
  void mustLeaveChanged();

 private:
  void setMode(Mode mode);
  void leave();
  void setSaving(bool saving);
  void indexLines();
  QCoro::Task<> saveAndLeave(std::function<void()> then);
  void adoptSaved(const QString& savedText, TextDocumentEncoding encoding, bool switchView);

  TextDocumentEditorDeps deps_;
  TextDocumentChannel channel_;
  QByteArray bytes_;
  TextDocumentDescriptor descriptor_;
  QString decodeError_;
  std::optional<DecodedTextDocument> saved_;
  QString text_;
  QString lineBreak_ = QStringLiteral("\n");
  Mode mode_ = Mode::preview;
  bool dirty_ = false;
  bool saving_ = false;
  std::function<void()> afterLeave_;  // what waits for the page to close
  bool left_ = false;                 // the page was let go: nothing holds it now
  bool mustLeave_ = false;
  std::vector<qsizetype> lineStarts_;
  AliveFlag alive_;
};

}  // namespace nolu
