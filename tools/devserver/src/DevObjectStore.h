#pragma once

#include "DevMessaging.h"
#include "DevStateStore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <utility>

class QTcpServer;

namespace nolu::dev {

// Object storage for attachments: "/oss/presign" hands out signed, expiring
// PUT URLs on a loopback port of its own; the PUT is checked (signature,
// expiry, type, declared length) and streamed to disk as it arrives, so a
// large upload never sits in memory; a GET of the access URL serves the
// object; "/oss/delete" removes objects. Stored objects outlive a restart
// as the part "objects" when the store has a folder (their files there).
class DevObjectStore : public QObject, public DevStatePart {
  Q_OBJECT
 public:
  static constexpr qint64 kUrlLifetimeMs = 15 * 60 * 1000;
  static constexpr qint64 kMaxObjectBytes = 512LL * 1024 * 1024;

  explicit DevObjectStore(std::function<qint64()> nowMs, QObject* parent = nullptr);
  ~DevObjectStore() override;

  bool start();  // binds 127.0.0.1 on a free port
  // Where objects' files go from now on (before the state is restored);
  // a temporary folder, gone at exit, until then.
  void setFolder(const QString& folder) { folder_ = folder; }
  quint16 port() const;
  // Objects are read back on the API's own origin (access URLs are this
  // base + "/_dev/oss/" + key), so the client treats them as its server's.
  void setAccessBaseUrl(const QString& base) { accessBase_ = base; }
  static QString keyOfAccessPath(const QString& apiPath);  // "/_dev/oss/<key>" -> key

  DevRestResult presign(const QString& userId, const QString& fileName, const QString& contentType);
  DevRestResult deleteObjects(const QString& userId, const QStringList& keys);

  // ---- hooks for tests ----
  // The next PUT is answered with this status and stores nothing.
  // after: that many PUTs succeed first.
  void failNextPut(int status = 403, int after = 0) {
    failNextPutStatus_ = status;
    failPutAfter_ = after;
  }
  int putCount() const { return putCount_; }
  // Every "/oss/delete" request's keys, in arrival order.
  const QList<QStringList>& deleteRequests() const { return deleteRequests_; }
  bool hasObject(const QString& key) const;
  QByteArray objectBytes(const QString& key) const;
  QString objectContentType(const QString& key) const;
  int objectCount() const { return int(objects_.size()); }
  // Presigns return no access URL (an old server).
  void setOmitAccessUrl(bool omit) { omitAccessUrl_ = omit; }
  // Stores an object as a finished upload would; returns its key (empty
  // when it could not be written). Its access path is "/_dev/oss/" + key.
  QString storeObject(const QString& userId, const QString& fileName, const QString& contentType,
                      const QByteArray& bytes);
  // The next download of an object sends its first `bytes` bytes and then
  // drops the connection (a network that fails mid-transfer).
  void cutNextDownload(qint64 bytes) { downloadCut_ = bytes; }
  qint64 takeDownloadCut() { return std::exchange(downloadCut_, -1); }

  // The stored objects (owner, type); pending uploads are not kept.
  void saveState(DevStateRows& rows) const override;
  void restoreState(const DevStateRows& rows) override;

 private:
  class Connection;
  friend class Connection;
  struct Object {
    QString owner;
    QString contentType;  // as presigned
    bool stored = false;
    QString path;
  };

  QByteArray signatureOf(const QString& key, qint64 expires, const QString& contentType) const;
  QString objectPath(const QString& key) const;

  std::function<qint64()> now_;
  QTcpServer* server_;
  QTemporaryDir dir_;
  QString folder_;  // empty: dir_
  QByteArray secret_;
  QHash<QString, Object> objects_;
  int failNextPutStatus_ = 0;
  int failPutAfter_ = 0;
  int putCount_ = 0;
  QList<QStringList> deleteRequests_;
  bool omitAccessUrl_ = false;
  qint64 downloadCut_ = -1;
  QString accessBase_;
  qint64 nextId_ = 1;
};

}  // namespace nolu::dev
