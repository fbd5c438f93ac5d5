#include "auth/SecretStore.h"

#ifdef NOLU_HAVE_KEYCHAIN
#include "core/DiagnosticLog.h"

#include <qt6keychain/keychain.h>
#include <QCoroSignal>
#include <chrono>
#endif

namespace nolu {

QCoro::Task<bool> NoSecretStore::probe() { co_return false; }
QCoro::Task<SecretStore::ReadResult> NoSecretStore::read(QString) { co_return ReadResult{}; }
QCoro::Task<bool> NoSecretStore::write(QString, QString) { co_return false; }
QCoro::Task<bool> NoSecretStore::remove(QString) { co_return false; }

#ifdef NOLU_HAVE_KEYCHAIN
namespace {

constexpr auto kServiceName = "nolu";
// A keyring that does not answer within this time counts as absent, so that a
// hanging session bus cannot hold up the start.
constexpr std::chrono::milliseconds kJobTimeout{3000};

// Runs a job to its end (or the time-out) and gives its error code; a job
// that timed out deletes itself whenever it ends.
template <class JobT>
QCoro::Task<QKeychain::Error> runJob(JobT* job) {
  job->setAutoDelete(false);
  job->start();
  auto finished = co_await qCoro(job, &QKeychain::Job::finished, kJobTimeout);
  if (!finished) {
    job->setAutoDelete(true);
    co_return QKeychain::OtherError;
  }
  const QKeychain::Error error = job->error();
  job->deleteLater();
  co_return error;
}

class KeychainSecretStore final : public SecretStore {
 public:
  QCoro::Task<bool> probe() override {
    const ReadResult r = co_await read(QStringLiteral("probe"));
    co_return r.status != Status::failed;
  }

  QCoro::Task<ReadResult> read(QString key) override {
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kServiceName));
    job->setKey(key);
    const QKeychain::Error error = co_await runJob(job);
    if (error == QKeychain::NoError) co_return ReadResult{Status::found, job->textData()};
    if (error == QKeychain::EntryNotFound) co_return ReadResult{Status::missing, {}};
    co_return ReadResult{Status::failed, {}};
  }

  QCoro::Task<bool> write(QString key, QString value) override {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kServiceName));
    job->setKey(key);
    job->setTextData(value);
    const QKeychain::Error error = co_await runJob(job);
    if (error != QKeychain::NoError)
      diagnosticLog(QStringLiteral("⚠️ Secret store write failed: code=%1").arg(int(error)));
    co_return error == QKeychain::NoError;
  }

  QCoro::Task<bool> remove(QString key) override {
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kServiceName));
    job->setKey(key);
    const QKeychain::Error error = co_await runJob(job);
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
  }
};

}  // namespace
#endif

std::unique_ptr<SecretStore> SecretStore::createDefault() {
#ifdef NOLU_HAVE_KEYCHAIN
  // Tests never touch the user's real keyring.
  if (!qEnvironmentVariableIsSet("NOLU_TEST_HARNESS")) return std::make_unique<KeychainSecretStore>();
#endif
  return std::make_unique<NoSecretStore>();
}

}  // namespace nolu
