#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

namespace nolu {

// The operating system's secret store (keyring, credential manager), used for
// tokens so that they do not sit in clear in the profile folder. It may not
// answer at all (a headless machine, no keyring service): callers then keep
// the secrets in the profile's private file instead.
class SecretStore {
 public:
  enum class Status { found, missing, failed };
  struct ReadResult {
    Status status = Status::failed;
    QString value;
  };

  virtual ~SecretStore() = default;

  // Whether a secret store answers on this machine.
  virtual QCoro::Task<bool> probe() = 0;
  virtual QCoro::Task<ReadResult> read(QString key) = 0;
  virtual QCoro::Task<bool> write(QString key, QString value) = 0;
  // True when the entry is gone afterwards (also when there was none).
  virtual QCoro::Task<bool> remove(QString key) = 0;

  // The platform's store (when built with one and not under the test
  // harness), else a store that never answers.
  static std::unique_ptr<SecretStore> createDefault();
};

// A store that never answers: secrets stay in the profile file.
class NoSecretStore final : public SecretStore {
 public:
  QCoro::Task<bool> probe() override;
  QCoro::Task<ReadResult> read(QString key) override;
  QCoro::Task<bool> write(QString key, QString value) override;
  QCoro::Task<bool> remove(QString key) override;
};

}  // namespace nolu
