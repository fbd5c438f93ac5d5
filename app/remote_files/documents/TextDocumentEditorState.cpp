#include "remote_files/documents/TextDocumentEditorState.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/platform/Clipboard.h"
#include "core/platform/FileDialogs.h"

#include <QSaveFile>
#include <QStringView>
#include <algorithm>
#include <utility>

namespace nolu {
namespace {

// Writes the whole file or nothing: an empty text truncates it, and a full
// disk or a folder without rights is an error, never a success.
bool writeWholeFile(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// A text cut into its lines, each with the break it ends with ("" for the
// last line). CR LF, LF and CR are all breaks.
struct BrokenLine {
  QStringView content;
  QStringView lineBreak;
};

std::vector<BrokenLine> splitLines(const QString& text) {
  std::vector<BrokenLine> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\n' && c != u'\r') continue;
    const qsizetype width = c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
    lines.push_back({QStringView(text).mid(start, i - start), QStringView(text).mid(i, width)});
    i += width - 1;
    start = i + 1;
  }
  lines.push_back({QStringView(text).mid(start), QStringView()});
  return lines;
}

}  // namespace

QString TextDocumentEditorState::withOwnLineBreaks(const QString& before, const QString& edited,
                                                   const QString& lineBreak) {
  const std::vector<BrokenLine> old = splitLines(before);
  const QStringList now = edited.split(u'\n');
  const qsizetype oldCount = qsizetype(old.size());
  const qsizetype newCount = now.size();
  // The lines before and after the edit are untouched and keep their own
  // breaks. The last lines are matched from the end only: a line added
  // after the last one must not take its missing break.
  qsizetype head = 0;
  while (head < oldCount - 1 && head < newCount - 1 && old[size_t(head)].content == now[head]) ++head;
  qsizetype tail = 0;
  while (tail < std::min(oldCount, newCount) - head &&
         old[size_t(oldCount - 1 - tail)].content == now[newCount - 1 - tail])
    ++tail;
  // The edited lines take the breaks of the lines they replace, counted
  // from the end of the edit (a line split in two keeps its break on its
  // second half); lines beyond those take the document's most common one.
  const qsizetype oldMiddle = oldCount - head - tail;
  QString out;
  out.reserve(edited.size() + edited.size() / 8);
  for (qsizetype i = 0; i < newCount; ++i) {
    out += now[i];
    if (i < head) {
      out += old[size_t(i)].lineBreak;
    } else if (i >= newCount - tail) {
      out += old[size_t(oldCount - (newCount - i))].lineBreak;
    } else {
      const qsizetype fromEnd = newCount - tail - 1 - i;
      if (fromEnd < oldMiddle)
        out += old[size_t(oldCount - tail - 1 - fromEnd)].lineBreak;
      else
        out += lineBreak;
    }
  }
  return out;
}

TextDocumentEditorState::TextDocumentEditorState(TextDocumentEditorDeps deps, QByteArray bytes,
                                                 TextDocumentDescriptor descriptor, QString openError, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      channel_(deps_.channels),
      bytes_(std::move(bytes)),
      descriptor_(std::move(descriptor)) {
  if (!openError.isEmpty()) {
    decodeError_ = std::move(openError);
    return;
  }
  TextDocumentDecodeResult decoded = decodeTextDocument(bytes_);
  if (!decoded.ok()) {
    decodeError_ = decoded.error;
    return;
  }
  saved_ = std::move(*decoded.document);
  text_ = saved_->text;
  const qsizetype crlf = text_.count(QStringLiteral("\r\n"));
  const qsizetype cr = text_.count(u'\r') - crlf;
  const qsizetype lf = text_.count(u'\n') - crlf;
  if (crlf > lf && crlf >= cr)
    lineBreak_ = QStringLiteral("\r\n");
  else if (cr > lf && cr > crlf)
    lineBreak_ = QStringLiteral("\r");
  if (!isMarkdown() || !isSmall()) mode_ = Mode::source;
  if (!isSmall()) indexLines();
}

TextDocumentEditorState::~TextDocumentEditorState() {
  // The host lets the document go; a host without a handler ends quietly.
  [](TextDocumentChannel channel, QString handle) -> QCoro::Task<> {
    const PlatformResult<> closed = co_await channel.closeDocument(handle);
    if (!closed) diagnosticLog(QStringLiteral("closing a text document failed: ") + closed.error().message);
  }(channel_, descriptor_.handle());
}

QString TextDocumentEditorState::subtitle() const {
  QStringList parts;
  if (saved_) parts << textDocumentEncodingName(saved_->encoding);
  parts << (canWrite() ? i18n("text_document_writable") : i18n("text_document_read_only"));
  return parts.join(QStringLiteral(" · "));
}

QString TextDocumentEditorState::errorKey() const {
  if (decodeError_.isEmpty()) return {};
  if (decodeError_.contains(u"too_large")) return QStringLiteral("text_document_error_too_large");
  if (decodeError_.contains(u"binary")) return QStringLiteral("text_document_error_binary");
  return QStringLiteral("text_document_error_decode");
}

QString TextDocumentEditorState::errorText() const { return hasError() ? i18n(errorKey()) : QString(); }

QString TextDocumentEditorState::modeName() const {
  switch (mode_) {
    case Mode::preview:
      return QStringLiteral("preview");
    case Mode::source:
      return QStringLiteral("source");
    case Mode::edit:
      return QStringLiteral("edit");
  }
  return {};
}

bool TextDocumentEditorState::isMarkdown() const { return isMarkdownDocument(descriptor_.displayName()); }

QString TextDocumentEditorState::saveTipKey() const {
  return canWrite() ? QStringLiteral("text_document_save") : QStringLiteral("text_document_save_as");
}

QString TextDocumentEditorState::saveTip() const { return i18n(saveTipKey()); }

QString TextDocumentEditorState::language() const {
  const QString ext = documentExtension(descriptor_.displayName());
  // Plain text has no highlighting; everything else is named by its
  // extension, which the highlighter knows as an alias or ignores.
  if (ext == u"txt" || ext == u"text" || ext == u"log") return {};
  return ext;
}

void TextDocumentEditorState::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  if (!isSmall()) indexLines();
  emit textChanged();
  const bool nowDirty = saved_.has_value() && text_ != saved_->text;
  if (nowDirty != dirty_) {
    dirty_ = nowDirty;
    emit dirtyChanged();
  }
}

QString TextDocumentEditorState::withLineFeeds(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  return text;
}

void TextDocumentEditorState::setEditorText(const QString& text) {
  // The editor keeps one kind of line break: its own text unchanged leaves
  // the document's breaks as they were, and a change touches only the
  // breaks of the lines it changed.
  const QString edited = withLineFeeds(text);
  if (edited == withLineFeeds(text_)) return;
  setText(withOwnLineBreaks(text_, edited, lineBreak_));
}

void TextDocumentEditorState::indexLines() {
  lineStarts_.clear();
  lineStarts_.push_back(0);
  for (qsizetype i = text_.indexOf(u'\n'); i >= 0; i = text_.indexOf(u'\n', i + 1)) lineStarts_.push_back(i + 1);
}

QString TextDocumentEditorState::lineAt(int index) const {
  if (index < 0 || index >= lineCount()) return {};
  const qsizetype start = lineStarts_[size_t(index)];
  const qsizetype end = index + 1 < lineCount() ? lineStarts_[size_t(index) + 1] - 1 : text_.size();
  return text_.mid(start, end - start);
}

void TextDocumentEditorState::setMode(Mode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  emit modeChanged();
}

void TextDocumentEditorState::setSaving(bool saving) {
  if (saving == saving_) return;
  saving_ = saving;
  emit savingChanged();
}

void TextDocumentEditorState::togglePreview() {
  if (!showsPreviewToggle()) return;
  setMode(mode_ == Mode::preview ? Mode::source : Mode::preview);
}

void TextDocumentEditorState::edit() {
  if (showsEdit()) setMode(Mode::edit);
}

void TextDocumentEditorState::copyAll() { deps_.clipboard.setText(text_); }

void TextDocumentEditorState::copyRange(int from, int to) {
  const QString copied = textOfRange(from, to);
  if (!copied.isEmpty()) deps_.clipboard.setText(copied);
}

QString TextDocumentEditorState::textOfRange(int from, int to) const {
  if (from > to) std::swap(from, to);
  from = std::max(from, 0);
  if (from == to) return {};
  if (!text_.contains(u'\r')) return text_.mid(from, to - from);
  // Each "\r\n" is one character of the line-feed form.
  qsizetype start = -1;
  qsizetype at = 0;
  qsizetype i = 0;
  for (; i < text_.size() && at < to; ++at) {
    if (at == from) start = i;
    i += text_[i] == u'\r' && i + 1 < text_.size() && text_[i + 1] == u'\n' ? 2 : 1;
  }
  if (start < 0) return {};
  return text_.mid(start, i - start);
}

void TextDocumentEditorState::requestSave() { save(); }

void TextDocumentEditorState::requestSaveAs() { saveAs(); }

void TextDocumentEditorState::markSaved(TextDocumentEncoding encoding, bool switchView) {
  saved_ = DecodedTextDocument{text_, encoding};
  if (dirty_) {
    dirty_ = false;
    emit dirtyChanged();
  }
  emit savedChanged();
  if (switchView) setMode(isMarkdown() && isSmall() ? Mode::preview : Mode::source);
}

void TextDocumentEditorState::adoptSaved(const QString& savedText, TextDocumentEncoding encoding, bool switchView) {
  // A change made while the save ran stays unsaved.
  if (savedText == text_) {
    markSaved(encoding, switchView);
    return;
  }
  saved_ = DecodedTextDocument{savedText, encoding};
  emit savedChanged();
}

QCoro::Task<> TextDocumentEditorState::save() {
  if (!canWrite()) {
    co_await saveAs();
    co_return;
  }
  if (!saved_ || saving_) co_return;
  const LivenessGuard alive = alive_.guard();
  setSaving(true);
  const TextDocumentEncoding encoding = saved_->encoding;
  const QString savedText = text_;
  const QByteArray bytes = encodeTextDocument(savedText, encoding);
  const PlatformResult<> written = co_await channel_.writeDocument(bytes, descriptor_.handle());
  if (!alive) co_return;
  if (written) {
    adoptSaved(savedText, encoding, true);
    deps_.showToast(i18n("text_document_saved"), false);
  } else {
    // A host without a handler cannot have taken the bytes either: that is
    // said too, never passed over in silence.
    const QString message = written.error().message.trimmed();
    deps_.showToast(written.isNoHandler() || message.isEmpty() ? i18n("text_document_save_failed") : message, true);
  }
  setSaving(false);
}

QCoro::Task<> TextDocumentEditorState::saveAs() {
  if (!saved_) co_return;
  const LivenessGuard alive = alive_.guard();
  const TextDocumentEncoding encoding = saved_->encoding;
  const QString savedText = text_;
  const QByteArray bytes = encodeTextDocument(savedText, encoding);
  FileDialogOptions options;
  options.title = i18n("text_document_save_dialog_title");
  options.suggestedName = descriptor_.displayName();
  options.nameFilters = {FileDialogs::allFilesFilter(i18n("text_document_all_files"))};
  const std::optional<QString> path = co_await deps_.dialogs.saveFile(options);
  if (!alive || !path || path->isEmpty()) co_return;
  if (!writeWholeFile(*path, bytes)) {
    deps_.showToast(i18n("text_document_save_failed"), true);
    co_return;
  }
  adoptSaved(savedText, encoding, false);
  deps_.showToast(i18n("text_document_file_saved"), false);
}

void TextDocumentEditorState::requestClose() {
  if (mustLeave_) return;  // the question already shown is the only way on
  afterLeave_ = nullptr;
  if (!dirty_) {
    leave();
    return;
  }
  emit leaveConfirmationRequested();
}

bool TextDocumentEditorState::holdLeave(std::function<void()> proceed) {
  if (!dirty_ || left_) return false;
  if (mustLeave_) return true;  // a way out that cannot wait is asked already
  afterLeave_ = std::move(proceed);
  emit leaveConfirmationRequested();
  return true;
}

bool TextDocumentEditorState::holdEndedLeave(std::function<void()> proceed) {
  if (!dirty_ || left_) return false;
  afterLeave_ = std::move(proceed);
  if (!mustLeave_) {
    mustLeave_ = true;
    emit mustLeaveChanged();
  }
  emit leaveConfirmationRequested();
  return true;
}

void TextDocumentEditorState::leave() {
  left_ = true;
  emit closeRequested();
}

void TextDocumentEditorState::resolveLeave(const QString& choice) {
  // Taken now: the page may let this state go while it closes.
  std::function<void()> then = std::exchange(afterLeave_, nullptr);
  if (choice == u"discard") {
    leave();
    if (then) then();
  } else if (choice == u"save") {
    saveAndLeave(std::move(then));
  } else if (mustLeave_) {
    // Nothing keeps the page: asked again until the edits are saved or let go.
    afterLeave_ = std::move(then);
    emit leaveConfirmationRequested();
  }
}

QCoro::Task<> TextDocumentEditorState::saveAndLeave(std::function<void()> then) {
  const LivenessGuard alive = alive_.guard();
  co_await save();
  if (!alive) co_return;
  if (dirty_) {
    // Not saved (the save dialog cancelled, the write refused): a way out
    // that cannot wait asks again, any other one is dropped.
    if (mustLeave_) {
      afterLeave_ = std::move(then);
      emit leaveConfirmationRequested();
    }
    co_return;
  }
  leave();
  if (then) then();
}

}  // namespace nolu
