#pragma once

#include <QtQml/qqmlregistration.h>
#include "core/lifecycle/PageController.h"
#include "core/wiring/Callback.h"
#include "social/qr/QrCodeRecords.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

namespace nolu {

class FriendQrService;
class GroupQrService;

struct QrPageDeps {
  Callback<void(const QString& text, bool error)> toast;
  Callback<void(const QString& text)> copyToClipboard;
  // Where saved codes go (qrOutputDirectories() in the program).
  Callback<QStringList()> outputDirectories;
};

// What a QR page shows and does: the code loaded once at start and on each
// retry (an answer after the page closed is dropped), and the save of the
// code as a PNG file (one at a time).
class QrPageController : public PageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by its route's binding")
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
  Q_PROPERTY(QString shareUrl READ shareUrl NOTIFY changed)
  Q_PROPERTY(bool hasCode READ hasCode NOTIFY changed)

 public:
  QrPageController(Clock& clock, QrPageDeps deps, QObject* parent = nullptr);

  void onInit() override { retry(); }

  bool loading() const { return loading_; }
  bool downloading() const { return downloading_; }
  QString shareUrl() const { return shareUrl_; }
  // A share link to show: the page shows its failure text otherwise.
  bool hasCode() const { return !shareUrl_.trimmed().isEmpty(); }

  Q_INVOKABLE void retry() { load(); }
  QCoro::Task<> load();
  // Saves the shown code at the window's pixel ratio; the toast tells where.
  Q_INVOKABLE void download(double devicePixelRatio) { save(devicePixelRatio); }
  // The written path, or none.
  QCoro::Task<std::optional<QString>> save(double devicePixelRatio);

 Q_SIGNALS:
  void changed();

 protected:
  // The page's own code: its share link (empty on failure).
  virtual QCoro::Task<bool> fetch() = 0;
  virtual QString fileName(qint64 nowMs) const = 0;
  virtual QString downloadFailedKey() const = 0;
  void setShareUrl(const QString& url) { shareUrl_ = url; }
  const QrPageDeps& deps() const { return deps_; }

 private:
  QrPageDeps deps_;
  bool loading_ = true;
  bool downloading_ = false;
  QString shareUrl_;
};

// The signed-in user's friend code page.
class MyQrController : public QrPageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by its route's binding")
 public:
  MyQrController(FriendQrService* service, Clock& clock, QrPageDeps deps, QObject* parent = nullptr);

 protected:
  QCoro::Task<bool> fetch() override;
  QString fileName(qint64 nowMs) const override;
  QString downloadFailedKey() const override;

 private:
  QPointer<FriendQrService> service_;
};

// A group's invite code page: the title, the code line and the copy of
// the share link besides the save.
class GroupQrController : public QrPageController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by its route's binding")
  Q_PROPERTY(QString code READ code NOTIFY changed)
  Q_PROPERTY(QString groupTitle READ groupTitle CONSTANT)

 public:
  GroupQrController(GroupQrService* service, QString sessionId, QString groupTitle, Clock& clock, QrPageDeps deps,
                    QObject* parent = nullptr);

  QString code() const { return code_.trimmed(); }
  QString groupTitle() const { return groupTitle_.trimmed(); }
  Q_INVOKABLE void copyShareLink();

 protected:
  QCoro::Task<bool> fetch() override;
  QString fileName(qint64 nowMs) const override;
  QString downloadFailedKey() const override;

 private:
  QPointer<GroupQrService> service_;
  QString sessionId_;
  QString groupTitle_;
  QString code_;
};

}  // namespace nolu
