#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

struct sqlite3;

namespace nolu::dev {

// The rows of one part of the back end's state: row key -> JSON value.
using DevStateRows = std::map<QString, nlohmann::ordered_json>;

// A part of the back end whose state outlives a restart. The store asks it
// for all of its rows when it writes and writes only the rows whose text
// changed (a part with much state splits it into many rows, one per
// session, say, so that a change rewrites one row); it hands a part its rows
// once, right after the part is attached. Restoring reads leniently: a field
// a newer or older program left out takes its default.
class DevStatePart {
 public:
  virtual ~DevStatePart() = default;
  // Every row of the part as it stands; rows stored before and left out
  // now are deleted.
  virtual void saveState(DevStateRows& rows) const = 0;
  // The rows the last run left (none on a fresh state).
  virtual void restoreState(const DevStateRows& rows) = 0;
};

// The back end's state in one SQLite file (`state.db` in its folder), or in
// an in-memory database for tests: the same code, another file name. Every
// change noted is written within a short delay (all parts in one
// transaction), and at once by flush(), which the owner calls before its
// parts go (the store never calls a part on its own destruction). The folder is locked
// while a store has it open, so two servers never write one state.
class DevStateStore : public QObject {
  Q_OBJECT
 public:
  // First delay of a write after a change; a write never costs more than
  // about 1/kMaxShare of the time (the next waits the longer).
  static constexpr int kFlushDelayMs = 200;
  static constexpr int kMaxShare = 20;

  // Opens (making it when missing, 0700) the state in `folder`; an empty
  // folder gives an in-memory state. Null with `error` set when the folder
  // cannot be made, is locked by another server or holds no readable state.
  static std::unique_ptr<DevStateStore> open(const QString& folder, QString* error);
  // Removes the state kept in the folder (the database and the files of
  // parts); false with `error` set when something could not be removed.
  static bool reset(const QString& folder, QString* error);
  ~DevStateStore() override;

  bool inMemory() const { return folder_.isEmpty(); }
  QString folder() const { return folder_; }
  // True when the store held no rows at all when it was opened.
  bool isFresh() const { return fresh_; }
  // Where a part keeps files of its own (attachments); empty in memory.
  QString filesFolder(const QString& part) const;

  // Gives the part its stored rows and writes it from now on. `name` is the
  // part's key in the file: never rename it.
  void attach(const QString& name, DevStatePart& part);
  // Something may have changed: a write follows within the delay.
  void noteChange();
  // Writes every attached part's changed rows now; false (and a line on
  // stderr) when the write failed, in which case the next one retries.
  bool flush();
  int flushCount() const { return flushes_; }

 private:
  DevStateStore(QString folder, sqlite3* db, std::unique_ptr<QLockFile> lock);
  bool exec(const char* sql);
  struct Attached {
    QString name;
    DevStatePart* part = nullptr;
    QHash<QString, QByteArray> written;  // row key -> hash of the row's stored text
  };
  QString folder_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<QLockFile> lock_;
  bool fresh_ = true;
  std::vector<Attached> parts_;
  QTimer timer_;
  qint64 lastFlushMs_ = 0;  // how long the last write took
  int flushes_ = 0;
};

}  // namespace nolu::dev
