#pragma once

#include "auth/AuthStorage.h"
#include "auth/ProfileKeyValueStore.h"
#include "auth/ProfileLocalStore.h"
#include "auth/SecretStore.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <nlohmann/json.hpp>

namespace nolu::test {

// An in-memory secret store that answers (or, with answers = false, behaves
// like a machine without a keyring).
class FakeSecretStore final : public SecretStore {
 public:
  explicit FakeSecretStore(bool answers = true) : answers_(answers) {}

  QCoro::Task<bool> probe() override { co_return answers_; }
  QCoro::Task<ReadResult> read(QString key) override {
    co_await pause();
    if (!answers_) co_return ReadResult{};
    if (!entries->contains(key)) co_return ReadResult{Status::missing, {}};
    co_return ReadResult{Status::found, entries->value(key)};
  }
  QCoro::Task<bool> write(QString key, QString value) override {
    co_await pause();
    if (!answers_) co_return false;
    entries->insert(key, value);
    co_return true;
  }
  QCoro::Task<bool> remove(QString key) override {
    co_await pause();
    if (!answers_) co_return false;
    entries->remove(key);
    co_return true;
  }

  // A keyring that comes or goes (a session without one, then with one).
  void setAnswers(bool answers) { answers_ = answers; }

  // Shared, so a test can keep looking after the store moved into its owner.
  std::shared_ptr<QHash<QString, QString>> entries = std::make_shared<QHash<QString, QString>>();
  // Answers from the event loop, as a real keyring does, instead of at once.
  bool suspends = false;

 private:
  QCoro::Task<> pause() {
    if (!suspends) co_return;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
  }

  bool answers_;
};

inline QString sessionFile(const QTemporaryDir& dir) { return QDir(dir.path()).filePath("auth_session.json"); }

inline nlohmann::ordered_json readJsonFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return nlohmann::ordered_json::parse(f.readAll().toStdString(), nullptr, false);
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(bytes);
}

}  // namespace nolu::test
