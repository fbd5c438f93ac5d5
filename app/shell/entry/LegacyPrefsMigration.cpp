#include "shell/entry/LegacyPrefsMigration.h"

#include "auth/ProfileLocalStore.h"
#include "core/DiagnosticLog.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "core/profile/AppProfile.h"

#include <QCoroTask>

namespace nolu {
namespace {

std::optional<ProfileLocalStore::Value> storableValue(const PreferenceValue& value) {
  if (const auto* s = std::get_if<QString>(&value)) return ProfileLocalStore::Value(*s);
  if (const auto* i = std::get_if<qint64>(&value)) return ProfileLocalStore::Value(*i);
  if (const auto* b = std::get_if<bool>(&value)) return ProfileLocalStore::Value(*b);
  return std::nullopt;  // doubles and lists were never sign-in values
}

// Whether the migration would copy any key: a profile store without the
// marker, and a legacy key with a plain value that the store lacks.
bool anyLegacyKeyToMove(const ProfileLocalStore& store, const PreferenceStore* prefs) {
  if (store.getBool(QString::fromLatin1(kLegacyPrefsMarker)).value_or(false)) return false;
  if (!prefs || !prefs->isAvailable()) return false;
  for (const QString& key : legacyPrefKeys()) {
    if (store.containsKey(key)) continue;
    const std::optional<PreferenceValue> value = prefs->value(key);
    if (value && storableValue(*value)) return true;
  }
  return false;
}

}  // namespace

const QStringList& legacyPrefKeys() {
  static const QStringList keys = {
      QStringLiteral("access_token"),      QStringLiteral("refresh_token"),    QStringLiteral("access_expires_at_ms"),
      QStringLiteral("user_id"),           QStringLiteral("username"),         QStringLiteral("email"),
      QStringLiteral("nickname"),          QStringLiteral("introduction"),     QStringLiteral("avatar_url"),
      QStringLiteral("username_modified"), QStringLiteral("phone_e164"),       QStringLiteral("phone_country"),
      QStringLiteral("app_region"),        QStringLiteral("app_api_endpoint"), QStringLiteral("app_ws_endpoint"),
  };
  return keys;
}

QCoro::Task<int> migrateLegacyPrefs(ProfileLocalStore& store, PreferenceStore* prefs) {
  const auto failed = [](const QString& why) {
    diagnosticLog(QStringLiteral("⚠️ Legacy prefs migration failed (will re-login): ") + why);
    return -1;
  };
  const QString marker = QString::fromLatin1(kLegacyPrefsMarker);
  if (store.getBool(marker).value_or(false)) co_return 0;
  if (!prefs) co_return failed(QStringLiteral("preference store not installed"));
  if (!prefs->isAvailable()) co_return failed(prefs->unavailableReason());

  // The profile store logs and swallows a failed write; watch for one so that
  // the legacy copies are not removed while the new ones exist only in memory.
  bool writeFailed = false;
  const auto watch = QObject::connect(&store, &ProfileLocalStore::writeCompleted, &store,
                                      [&writeFailed](quint64, bool ok) { writeFailed = writeFailed || !ok; });

  QStringList migrated;
  for (const QString& key : legacyPrefKeys()) {
    if (store.containsKey(key)) continue;
    const std::optional<PreferenceValue> value = prefs->value(key);
    if (!value) continue;
    const auto storable = storableValue(*value);
    if (!storable) continue;
    co_await store.setValue(key, *storable);
    migrated.append(key);
  }
  co_await store.setValue(marker, ProfileLocalStore::Value(true));
  QObject::disconnect(watch);
  if (writeFailed) co_return failed(QStringLiteral("profile store could not be written"));

  for (const QString& key : migrated) prefs->remove(key);
  if (!migrated.isEmpty()) {
    diagnosticLog(QStringLiteral("✅ Migrated %1 legacy auth keys into profile store").arg(migrated.size()));
  }
  co_return int(migrated.size());
}

void migrateLegacyPrefs() {
  if (!AppProfile::isDefault()) return;
  ProfileLocalStore& store = ProfileLocalStore::instance();
  PreferenceStore* prefs = Platform::app().get<PreferenceStore>();
  if (anyLegacyKeyToMove(store, prefs)) {
    // The sign-in must be in the profile store before anything reads it.
    QCoro::waitFor(migrateLegacyPrefs(store, prefs));
    return;
  }
  // Nothing to copy (usually a new profile): the marker is set in memory at
  // once and the run goes on to the end of its write (and its log line, should
  // the write fail) without holding up the start on the disk.
  QCoro::Task<int> run = migrateLegacyPrefs(store, prefs);
  Q_UNUSED(run);
}

}  // namespace nolu
