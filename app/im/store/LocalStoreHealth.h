#pragma once

#include <QObject>
#include <QString>

namespace nolu {

// What the store tells the app about its own trouble, on the thread that
// made the store (the worker only queues the calls).
class LocalStoreHealth : public QObject {
  Q_OBJECT
 public:
  // Why store actions fail: the file is damaged (it was set aside and a
  // fresh store made), another program holds its lock (the store backs off
  // and tries again later), or the disk refuses (full, read-only, gone).
  enum class Trouble { damaged, busy, disk };
  Q_ENUM(Trouble)

  using QObject::QObject;

 Q_SIGNALS:
  // The user's damaged file was kept as `keptAside` and an empty store made
  // in its place: everything must come again from the server.
  void rebuilt(const QString& userId, const QString& keptAside);
  // An action failed for `trouble`; what it would have stored was not.
  void failed(nolu::LocalStoreHealth::Trouble trouble);
};

}  // namespace nolu
