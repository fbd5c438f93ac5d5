#pragma once

#include "chat/actions/AgentFileRequests.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

namespace nolu {

// The quick bind's folder browser on the agent's host: lists one folder at a
// time (folders only), goes into a folder or up to its parent, and answers
// the folder shown when the user chooses it. One pick at a time; a new pick
// cancels the one still open.
class QuickBindFolderPicker : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat")
  Q_PROPERTY(bool active READ active NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString currentPath READ currentPath NOTIFY changed)
  Q_PROPERTY(QString machineName READ machineName NOTIFY changed)
  // {id, name} of the folders inside the current one.
  Q_PROPERTY(QVariantList folders READ folders NOTIFY changed)

 public:
  // Lists a folder (none: the host's root).
  using List = std::function<QCoro::Task<RemoteListing>(std::optional<QString> parentId)>;

  explicit QuickBindFolderPicker(List list, QObject* parent = nullptr);

  // Opens at `start` (the root when empty) and completes with the chosen
  // folder's path, or none when the browser was cancelled.
  QCoro::Task<std::optional<QString>> pick(QString start);

  bool active() const { return active_; }
  bool loading() const { return loading_; }
  QString error() const { return error_; }
  QString currentPath() const { return currentPath_; }
  QString machineName() const { return machineName_; }
  QVariantList folders() const { return folders_; }

  Q_INVOKABLE void openFolder(const QString& id);
  Q_INVOKABLE void goUp();
  // The folder shown; nothing while it loads or when none is shown.
  Q_INVOKABLE void choose();
  Q_INVOKABLE void cancel();

  // The folder above a path ("/" and "C:/" stay themselves); none at a root.
  static std::optional<QString> parentPathOf(const QString& path);

 Q_SIGNALS:
  void changed();
  void finished();

 private:
  QCoro::Task<> load(std::optional<QString> parentId);
  void finish(std::optional<QString> result);

  List list_;
  bool active_ = false;
  bool loading_ = false;
  QString error_;
  QString currentPath_;
  QString machineName_;
  QVariantList folders_;
  quint64 generation_ = 0;
  std::optional<QString> result_;
};

}  // namespace nolu
