/*
 * Hands out the store only while it reports no reason to be unavailable; the reason is asked for
 * on each call, so a later answer can differ from an earlier one.
 */
#include "core/prefs/PreferenceAccess.h"

#include "core/DiagnosticLog.h"
#include "core/platform/PreferenceStore.h"

#include <QSet>

namespace nolu {

namespace {
QSet<QString>& warned() {
  static QSet<QString> set;
  return set;
}
}  // namespace

PreferenceAccess::PreferenceAccess(PreferenceStore* store, QString skipText)
    : store_(store), skipText_(std::move(skipText)) {}

PreferenceStore* PreferenceAccess::get() const {
  QString reason;
  if (!store_)
    reason = QStringLiteral("no preference store installed");
  else
    reason = store_->unavailableReason();
  if (reason.isEmpty()) return store_;
  // The set is shared by every instance, so two services with the same text log once between them.
  if (!warned().contains(skipText_)) {
    warned().insert(skipText_);
    diagnosticLog(QStringLiteral("⚠️ Preference store unavailable, ") + skipText_ + reason);
  }
  return nullptr;
}

void PreferenceAccess::resetWarningsForTesting() { warned().clear(); }

}  // namespace nolu
