#pragma once

#include <QString>

namespace nolu {

class PreferenceStore;

// How a service obtains the preference store before each load and save. When
// the store is missing or unavailable, get() answers null and the service
// keeps its values in memory; the first time per process (per warning text)
// it logs one warning:
//   "⚠️ Preference store unavailable, " + skipText + the reason
// e.g. skipText "skip theme preference persistence: ".
class PreferenceAccess {
 public:
  PreferenceAccess(PreferenceStore* store, QString skipText);

  PreferenceStore* get() const;
  PreferenceStore* raw() const { return store_; }

  // Forgets which warnings were logged, so a test can observe them again.
  static void resetWarningsForTesting();

 private:
  PreferenceStore* store_;
  QString skipText_;
};

}  // namespace nolu
