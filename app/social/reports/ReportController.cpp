/*
 * Holds the state of a report form and files the report. Edits, the chosen reason and screenshots
 * change members and emit changed(), which the page's properties share as their notifier.
 * submitReport() checks the whole form and locks it with submitting_, then runSubmission() uploads
 * the screenshots one by one and files the report with their storage keys. Since the page can
 * close during any wait, the coroutines take an alive guard beforehand and test it before touching
 * members again.
 */
#include "social/reports/ReportController.h"

#include "chat/attachments/AttachmentRules.h"
#include "core/i18n/Translations.h"
#include "core/oss/OssService.h"
#include "social/reports/ReportService.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace nolu {
namespace {

struct Reason {
  const char* code;
  const char* labelKey;
};
// The order here is the order of the choices on the page. The code goes to the server; the label
// key is translated when reasons() runs.
constexpr Reason kReasons[] = {
    {"harassment", "report_reason_harassment"},
    {"pornography", "report_reason_pornography"},
    {"violence", "report_reason_violence"},
    {"fraud", "report_reason_fraud"},
    {"spam", "report_reason_spam"},
    {"impersonation", "report_reason_impersonation"},
    {"illegal", "report_reason_illegal"},
    {"other", "report_reason_other"},
};

// Pictures larger than this are no screenshots (and would sit in memory).
constexpr qint64 kMaxScreenshotBytes = 20LL * 1024 * 1024;

// A missing argument gives an empty text, as does a blank one.
QString argumentText(const QVariantMap& arguments, const char* key) {
  return arguments.value(QLatin1String(key)).toString().trimmed();
}

}  // namespace

ReportTarget reportTargetFromArguments(const QVariantMap& arguments) {
  ReportTarget t;
  t.group = argumentText(arguments, "target_type").toLower() == QLatin1String("group");
  t.targetUserId = argumentText(arguments, "target_user_id");
  t.targetSessionId = argumentText(arguments, "target_session_id");
  t.sourceSessionId = argumentText(arguments, "source_session_id");
  t.title = argumentText(arguments, "title");
  t.subtitle = argumentText(arguments, "subtitle");
  t.avatarUrl = argumentText(arguments, "avatar_url");
  return t;
}

ReportController::ReportController(ReportTarget target, ReportControllerDeps deps, QObject* parent)
    : QObject(parent), target_(std::move(target)), deps_(std::move(deps)) {}

QString ReportController::subtitle() const {
  if (!target_.subtitle.isEmpty()) return target_.subtitle;
  return i18n(target_.group ? "report_target_type_group" : "report_target_type_user");
}

QVariantList ReportController::reasons() {
  QVariantList out;
  for (const Reason& r : kReasons)
    out.append(
        QVariantMap{{QStringLiteral("code"), QLatin1String(r.code)}, {QStringLiteral("label"), i18n(r.labelKey)}});
  return out;
}

// Finds the inserted part by comparing both texts from each end, then cuts it. With a limit of 6,
// "abcde" edited to "abXYZcde" has the head "ab" and the tail "cde", which leaves room for 1: the
// result is "abXcde" with the cursor at 3.
LimitedEdit limitTextEdit(const QString& before, const QString& after, int maxCodePoints) {
  auto codePoints = [](QStringView text) { return qsizetype(text.toUcs4().size()); };
  // The second test lets a text that is already over the limit be shortened step by step.
  if (codePoints(after) <= maxCodePoints || codePoints(after) <= codePoints(before)) return {after, -1};
  // The part that came in: between what both texts begin and end with, not
  // splitting a surrogate pair at either end.
  qsizetype prefix = 0;
  // Bounds both scans. Less the prefix, it also keeps the suffix from overlapping it: "aa" to
  // "aaa" gives prefix 2 and suffix 0, so one "a" came in.
  const qsizetype shorter = std::min(before.size(), after.size());
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  if (prefix > 0 && after[prefix - 1].isHighSurrogate()) --prefix;
  qsizetype suffix = 0;
  while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
  if (suffix > 0 && after[after.size() - suffix].isLowSurrogate()) --suffix;
  const QString head = after.left(prefix), tail = after.right(suffix);
  const QString incoming = after.mid(prefix, after.size() - prefix - suffix);
  // Head and tail alone can exceed the limit when the earlier text did; the room is then 0 and
  // nothing of the insertion is kept.
  qsizetype room = std::max<qsizetype>(0, maxCodePoints - codePoints(head) - codePoints(tail));
  qsizetype keep = 0;
  while (keep < incoming.size() && room > 0) {
    // keep counts UTF-16 units and room counts code points, so a surrogate pair adds 2 to keep but
    // uses 1 of room.
    keep += incoming[keep].isHighSurrogate() && keep + 1 < incoming.size() ? 2 : 1;
    --room;
  }
  // The cursor is counted in UTF-16 units, as QString positions are.
  return {head + incoming.left(keep) + tail, int(prefix + keep)};
}

QVariantMap ReportController::limitDescriptionEdit(const QString& before, const QString& after) {
  const LimitedEdit edit = limitTextEdit(before, after, kMaxDescription);
  return {{QStringLiteral("text"), edit.text}, {QStringLiteral("cursor"), edit.cursor}};
}

void ReportController::setDescription(const QString& text) {
  // Setting an equal text emits nothing, so a field bound both ways does not loop.
  if (text == description_) return;
  description_ = text;
  status_.clear();
  Q_EMIT changed();
}

QStringList ReportController::screenshotUrls() const {
  QStringList out;
  for (const ReportScreenshot& s : screenshots_) out << QUrl::fromLocalFile(s.localPath).toString();
  return out;
}

// The id that matters depends on the kind: the session for a group, the user otherwise. The title
// is required for both.
bool ReportController::isTargetValid() const {
  if (target_.title.isEmpty()) return false;
  return !(target_.group ? target_.targetSessionId : target_.targetUserId).isEmpty();
}

void ReportController::selectReason(const QString& code) {
  const QString c = code.trimmed();
  if (c.isEmpty()) return;
  reason_ = c;
  status_.clear();
  Q_EMIT changed();
}

void ReportController::removeScreenshot(int index) {
  // The list stays fixed during a submission, and an index outside it is ignored.
  if (submitting_ || index < 0 || index >= screenshots_.size()) return;
  screenshots_.removeAt(index);
  status_.clear();
  Q_EMIT changed();
}

void ReportController::clearStatus() {
  if (status_.isEmpty()) return;
  status_.clear();
  Q_EMIT changed();
}

void ReportController::setStatus(const QString& text, bool error) {
  // Blank text leaves the current status standing; clearStatus() is the way to remove it.
  if (text.trimmed().isEmpty()) return;
  status_ = text;
  statusIsError_ = error;
  Q_EMIT changed();
}

void ReportController::toast(const QString& text, bool error) { deps_.toast(text, error); }

QCoro::Task<> ReportController::addScreenshotFromPicker() {
  if (submitting_) co_return;
  // Checked before the picker opens, so nobody chooses a picture that has no place.
  // addScreenshotFile() checks again, as the list may have changed meanwhile.
  if (screenshots_.size() >= kMaxScreenshots) {
    toast(i18n("report_screenshot_limit").arg(kMaxScreenshots), true);
    co_return;
  }
  auto alive = alive_.guard();
  const std::optional<QString> path = co_await deps_.pickImage();
  if (!alive || !path || path->trimmed().isEmpty()) co_return;
  addScreenshotFile(*path);
}

bool ReportController::addScreenshotFile(const QString& path) {
  if (screenshots_.size() >= kMaxScreenshots) {
    toast(i18n("report_screenshot_limit").arg(kMaxScreenshots), true);
    return false;
  }
  // Backslashes become slashes first, so "C:\pics\a.png" yields "a.png" on platforms where a
  // backslash is no separator.
  QString name = QFileInfo(QString(path).replace(u'\\', u'/')).fileName().trimmed();
  if (name.isEmpty()) name = generatedAttachmentName(QString(), ChatAttachmentType::image, deps_.nowMs());
  // The type is judged from the name, not from the bytes; a name without an extension is taken as
  // PNG.
  const QString type = attachmentExtensionOf(name).isEmpty() ? QStringLiteral("image/png")
                                                             : mimeTypeForExtension(name, ChatAttachmentType::image);
  if (type != u"image/jpeg" && type != u"image/png" && type != u"image/webp") {
    toast(i18n("report_screenshot_format_unsupported"), true);
    return false;
  }
  QFile file(path);
  QByteArray bytes;
  // The size is tested before reading, so a huge file is not loaded. A file that cannot be opened,
  // is too large or is empty leaves bytes empty and ends in the same toast.
  if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxScreenshotBytes) bytes = file.readAll();
  if (bytes.isEmpty()) {
    toast(i18n("report_upload_failed"), true);
    return false;
  }
  // The bytes are kept from here on, so a file moved or deleted later can still be uploaded.
  screenshots_.append({name, type, std::move(bytes), path});
  Q_EMIT changed();
  return true;
}

QCoro::Task<> ReportController::submitReport() {
  if (submitting_) co_return;
  // The checks run in order and the first that fails sets the status, so one problem shows at a
  // time.
  if (!isTargetValid()) co_return setStatus(i18n("report_target_invalid"));
  if (reason_.trimmed().isEmpty()) co_return setStatus(i18n("report_reason_required"));
  if (screenshots_.isEmpty()) co_return setStatus(i18n("report_screenshot_required"));
  if (screenshots_.size() > kMaxScreenshots) co_return setStatus(i18n("report_screenshot_limit").arg(kMaxScreenshots));
  // Measured after trimming, since the trimmed text is what gets sent; 500 code points with spaces
  // around them pass.
  if (description_.trimmed().toUcs4().size() > kMaxDescription)
    co_return setStatus(i18n("report_description_too_long").arg(kMaxDescription));
  auto alive = alive_.guard();
  setStatus(i18n("common_loading"), false);
  // Set before the await, so a second tap on submit returns at once.
  submitting_ = true;
  Q_EMIT changed();
  co_await runSubmission();
  if (!alive) co_return;
  submitting_ = false;
  Q_EMIT changed();
}

QCoro::Task<> ReportController::runSubmission() {
  auto alive = alive_.guard();
  // Either service may be destroyed during a wait; these pointers then turn null and are tested
  // before further use.
  QPointer<ReportService> reports(&deps_.reports.get());
  QPointer<OssService> oss(&deps_.oss.get());
  // A copy, so the loop does not depend on the member list across its waits.
  const QList<ReportScreenshot> shots = screenshots_;
  QStringList keys;
  // Whatever this submission stored goes again when it does not end in a
  // report: nothing the user gave up on stays in storage.
  auto fail = [&](const QString& message) -> QCoro::Task<> {
    // The deletion is awaited before the status is set, and alive is tested after it because the
    // page may have closed meanwhile.
    if (oss && !keys.isEmpty()) co_await oss->deleteObjects(keys);
    if (alive) setStatus(message);
  };
  if (!reports || !oss) co_return co_await fail(i18n("report_submit_failed"));
  for (const ReportScreenshot& shot : shots) {
    const ApiResult<ReportAssetPresign> presign = co_await reports->presignAsset(shot.contentType, shot.fileName);
    if (!alive) co_return;
    if (!presign.ok || !presign.data) co_return co_await fail(presign.message);
    // The service is tested again because presignAsset() suspended in between; a vanished one
    // counts as a failed upload.
    const bool uploaded =
        oss ? co_await oss->uploadBytes(presign.data->uploadUrl, shot.bytes, shot.contentType) : false;
    if (!alive) co_return;
    // Deleted on a failure too: a PUT may store what its reply lost.
    keys << presign.data->assetKey;
    if (!uploaded) co_return co_await fail(i18n("report_upload_failed"));
  }
  if (!reports) co_return co_await fail(i18n("report_submit_failed"));
  // The screenshots are named by their storage keys, in the order they were added; their bytes are
  // already uploaded.
  const ApiResult<> filed = co_await reports->createReport(
      keys, description_.trimmed(), reason_.trimmed(), target_.sourceSessionId, target_.targetSessionId,
      target_.group ? QStringLiteral("group") : QStringLiteral("user"), target_.targetUserId);
  if (!alive) co_return;
  if (!filed.ok) co_return co_await fail(filed.message);
  setStatus(i18n("report_submit_success"), false);
  toast(i18n("report_submit_success"), false);
  // Closing comes last because it may end the controller; submitReport() tests its guard before it
  // resets submitting_.
  deps_.close(true);
}

}  // namespace nolu
