#include "auth/login/LoginFormMemory.h"

#include "auth/Regions.h"
#include "auth/SecretStore.h"
#include "core/DiagnosticLog.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"

namespace nolu {

namespace {
LoginFormMemory* installed = nullptr;

QString keyOf(const char* prefix, AppRegion region) { return QString::fromLatin1(prefix) + regionName(region); }
}  // namespace

LoginFormMemory::LoginFormMemory(PreferenceStore* prefs, std::shared_ptr<SecretStore> secrets)
    : prefs_(prefs), secrets_(std::move(secrets)) {}

LoginFormMemory& LoginFormMemory::app() {
  static LoginFormMemory fallback;
  return installed ? *installed : fallback;
}

void LoginFormMemory::setApp(LoginFormMemory* memory) { installed = memory; }

PreferenceStore* LoginFormMemory::prefs() const { return prefs_ ? prefs_ : Platform::app().get<PreferenceStore>(); }

SecretStore& LoginFormMemory::secrets() {
  if (!secrets_) secrets_ = SecretStore::createDefault();
  return *secrets_;
}

QCoro::Task<> LoginFormMemory::remember(LoginFormCredentials credentials, AppRegion region) {
  secrets();
  std::shared_ptr<SecretStore> keep = secrets_;  // alive across the awaits
  try {
    if (PreferenceStore* store = prefs()) {
      if (!store->setValue(keyOf(kAccountKeyPrefix, region), credentials.account.trimmed())) {
        diagnosticLog(QStringLiteral("Save login credentials failed: account not stored"));
      }
    }
    const QString passwordKey = keyOf(kPasswordKeyPrefix, region);
    if (credentials.password.isEmpty()) {
      co_await keep->remove(passwordKey);
    } else if (!co_await keep->write(passwordKey, credentials.password)) {
      diagnosticLog(QStringLiteral("Save login credentials failed: no secret store answers, password not kept"));
    }
  } catch (const std::exception& e) {
    diagnosticLog(QStringLiteral("Save login credentials failed: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<LoginFormCredentials> LoginFormMemory::load(AppRegion region) {
  secrets();
  std::shared_ptr<SecretStore> keep = secrets_;  // alive across the awaits
  LoginFormCredentials out;
  try {
    const QString passwordKey = keyOf(kPasswordKeyPrefix, region);
    if (PreferenceStore* store = prefs()) {
      if (auto value = store->value(keyOf(kAccountKeyPrefix, region))) {
        if (const QString* text = std::get_if<QString>(&*value)) out.account = text->trimmed();
      }
      // A password left in the plain preferences by an older build moves
      // into the secret store; it is removed from the preferences either way.
      if (auto legacy = store->value(passwordKey)) {
        if (const QString* text = std::get_if<QString>(&*legacy); text && !text->isEmpty()) {
          co_await keep->write(passwordKey, *text);
        }
        store->remove(passwordKey);
      }
    }
    const SecretStore::ReadResult read = co_await keep->read(passwordKey);
    if (read.status == SecretStore::Status::found) out.password = read.value;
  } catch (const std::exception& e) {
    diagnosticLog(QStringLiteral("Load login credentials failed: ") + QString::fromUtf8(e.what()));
    co_return LoginFormCredentials{};
  }
  co_return out;
}

}  // namespace nolu
