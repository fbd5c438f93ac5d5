#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

namespace nolu {

class AuthService;
class PreferenceStore;

// What the prompt needs outside the auth service.
struct PhoneBindPromptDeps {
  PreferenceStore* prefs = nullptr;  // the platform's store when none
  // The question; true when the user chose "now". When empty: the app's
  // confirm dialog with the "phone_bind_prompt_*" texts.
  std::function<QCoro::Task<bool>()> ask;
  // Opens "/phone-login" in bind mode and completes when it has left. When
  // empty: the root navigator.
  std::function<QCoro::Task<>()> openBind;
};

// The preference key that remembers a dismissed prompt for a user.
QString phoneBindPromptDismissedKey(const QString& userId);

// Once per user and profile until dismissed: offers to bind a phone number
// when the signed-in user has none and phone sign-in is on in the stored
// region. Run by the home shell after its first frame.
QCoro::Task<> maybePromptPhoneBind(AuthService* auth, PhoneBindPromptDeps links);

}  // namespace nolu
