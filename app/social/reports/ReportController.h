#pragma once

#include "core/Liveness.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

namespace nolu {

class OssService;
class ReportService;

// Who is reported, as the page was opened.
struct ReportTarget {
  bool group = false;
  QString targetUserId;
  QString targetSessionId;
  QString sourceSessionId;
  QString title;
  QString subtitle;
  QString avatarUrl;
};
// From the route's arguments: a group when target_type is "group" (any
// case), else a user; every text trimmed.
ReportTarget reportTargetFromArguments(const QVariantMap& arguments);

struct ReportScreenshot {
  QString fileName;
  QString contentType;  // image/jpeg, image/png or image/webp
  QByteArray bytes;
  QString localPath;  // where it was picked, for the tile
};

struct ReportControllerDeps {
  Ref<ReportService> reports;
  Ref<OssService> oss;
  // A picture from the file system; none when cancelled.
  Callback<QCoro::Task<std::optional<QString>>()> pickImage;
  Callback<void(const QString& text, bool error)> toast;
  // Leaves the page (true: the report was filed).
  Callback<void(bool filed)> close;
  Callback<qint64()> nowMs;
};

// An edit of a field that holds at most `maxCodePoints` Unicode code
// points: what the field keeps and where its cursor goes. The text that
// came in is cut to the room left, never splitting a surrogate pair; what
// was there before stays, and an edit that makes the text no longer is
// kept as it is.
struct LimitedEdit {
  QString text;
  int cursor = -1;  // -1: the edit stands as it was made
};
LimitedEdit limitTextEdit(const QString& before, const QString& after, int maxCodePoints);

// The report form of one "/report" page: one reason, a description, one to
// three screenshots, and the submission that uploads the screenshots and
// files the report. Uploads of a submission that fails later are deleted.
class ReportController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the report page's binding")
  Q_PROPERTY(bool isGroup READ isGroup CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
  Q_PROPERTY(QString avatarUrl READ avatarUrl CONSTANT)
  Q_PROPERTY(QString avatarSeed READ avatarSeed CONSTANT)
  Q_PROPERTY(QVariantList reasons READ reasons CONSTANT)
  Q_PROPERTY(QString reason READ reason NOTIFY changed)
  Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
  // In Unicode code points, as the limit counts.
  Q_PROPERTY(int descriptionLength READ descriptionLength NOTIFY changed)
  Q_PROPERTY(QStringList screenshotUrls READ screenshotUrls NOTIFY changed)
  Q_PROPERTY(bool canAddScreenshot READ canAddScreenshot NOTIFY changed)
  Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
  Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
  Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY changed)

 public:
  static constexpr int kMaxScreenshots = 3;
  static constexpr int kMaxDescription = 500;  // Unicode code points

  ReportController(ReportTarget target, ReportControllerDeps deps, QObject* parent = nullptr);

  const ReportTarget& target() const { return target_; }
  bool isGroup() const { return target_.group; }
  QString title() const { return target_.title; }
  QString subtitle() const;
  QString avatarUrl() const { return target_.avatarUrl; }
  QString avatarSeed() const { return target_.targetUserId.isEmpty() ? target_.targetSessionId : target_.targetUserId; }
  static QVariantList reasons();
  QString reason() const { return reason_; }
  QString description() const { return description_; }
  void setDescription(const QString& text);
  int descriptionLength() const { return int(description_.toUcs4().size()); }
  QStringList screenshotUrls() const;
  const QList<ReportScreenshot>& screenshots() const { return screenshots_; }
  bool canAddScreenshot() const { return !submitting_ && screenshots_.size() < kMaxScreenshots; }
  bool submitting() const { return submitting_; }
  QString statusMessage() const { return status_; }
  bool statusIsError() const { return statusIsError_; }
  bool isTargetValid() const;

  // The description field's edit cut to the limit: {text, cursor}.
  Q_INVOKABLE static QVariantMap limitDescriptionEdit(const QString& before, const QString& after);
  Q_INVOKABLE void selectReason(const QString& code);
  Q_INVOKABLE void removeScreenshot(int index);
  Q_INVOKABLE void addScreenshot() { addScreenshotFromPicker(); }
  Q_INVOKABLE void submit() { submitReport(); }
  Q_INVOKABLE void clearStatus();
  void setStatus(const QString& text, bool error = true);

  QCoro::Task<> addScreenshotFromPicker();
  // A picked file's checks: the limit, the type, its bytes; false after the
  // error toast.
  bool addScreenshotFile(const QString& path);
  QCoro::Task<> submitReport();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> runSubmission();
  void toast(const QString& text, bool error);

  ReportTarget target_;
  ReportControllerDeps deps_;
  QString reason_;
  QString description_;
  QList<ReportScreenshot> screenshots_;
  bool submitting_ = false;
  QString status_;
  bool statusIsError_ = true;
  AliveFlag alive_;
};

}  // namespace nolu
