/*
 * Answers all three ways of starting a call with the same translated error toast; the arguments
 * stay unnamed because no call is started.
 */
#include "shell/routes/CallPlaceholders.h"

#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"

namespace nolu {

void CallsNotAvailableYet::startVoiceBrain(const QString&, const QString&, const QString&) { tellUser(); }

void CallsNotAvailableYet::startDirectAiCall(const QString&, const QString&) { tellUser(); }

void CallsNotAvailableYet::startTestCall(const QString&, const QString&) { tellUser(); }

void CallsNotAvailableYet::tellUser() { showToast(i18n("calls_not_available_yet"), true); }

}  // namespace nolu
