/*
 * Takes a non-empty `user_id` in the profile's local store as the sign of a signed-in user.
 */
#include "shell/entry/StartupHints.h"

#include "auth/ProfileLocalStore.h"

namespace nolu {

bool storedSessionLikely() {
  ProfileLocalStore* store = ProfileLocalStore::instanceUnlessTest();
  if (!store) return false;
  return !store->getString(QStringLiteral("user_id")).value_or(QString()).isEmpty();
}

}  // namespace nolu
