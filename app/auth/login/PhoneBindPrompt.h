#pragma once

#include <QCoroTask>
#include <QString>
#include "core/wiring/Maybe.h"
#include "core/wiring/Ref.h"

#include <functional>

namespace nolu {

class AuthService;
class PreferenceStore;

// What the prompt shows the user.
class PhoneBindAsk {
 public:
  virtual ~PhoneBindAsk() = default;
  // The question; true when the user chose "now".
  virtual QCoro::Task<bool> ask() = 0;
  // Opens "/phone-login" in bind mode and completes when it has left.
  virtual QCoro::Task<> openBind() = 0;
};

// The program's: the confirm dialog with the "phone_bind_prompt_*" texts and
// the root navigator.
PhoneBindAsk& appPhoneBindAsk();

// What the prompt needs outside the auth service.
struct PhoneBindPromptDeps {
  Maybe<PreferenceStore> prefs;  // where a "later" is kept; none: the prompt asks every time
  Ref<PhoneBindAsk> asks;
};

// The preference key that remembers a dismissed prompt for a user.
QString phoneBindPromptDismissedKey(const QString& userId);

// Once per user and profile until dismissed: offers to bind a phone number
// when the signed-in user has none and phone sign-in is on in the stored
// region. Run by the home shell after its first frame.
QCoro::Task<> maybePromptPhoneBind(AuthService* auth, PhoneBindPromptDeps links);

}  // namespace nolu
