#pragma once

#include <QStringList>
#include <optional>

namespace nolu {

// Set by the test main: under it the guard does nothing (no profile switch,
// no lock, no migration), so test processes never compete for a profile.
inline constexpr const char* kTestHarnessVariable = "NOLU_TEST_HARNESS";
inline constexpr const char* kProfileVariable = "NOLU_PROFILE";
inline constexpr int kInvalidProfileExitCode = 64;
// The profile folder or its lock file cannot be created or opened.
inline constexpr int kProfileUnusableExitCode = 74;

// The rest of the first argument that starts with "--profile=" (possibly
// empty); without such an argument the value of NOLU_PROFILE when it is set;
// else none.
std::optional<QString> profileFromArgsOrEnv(const QStringList& arguments);

// None, empty or blank selects "default" (true). Otherwise the trimmed,
// lower-cased name becomes the current profile when it is valid (true); an
// invalid name changes nothing (false).
bool setCurrentProfile(const std::optional<QString>& name);

// Selects the profile and makes sure one process serves it; migrates the
// legacy sign-in. Returns the exit code when the process must end now: 64
// after printing the invalid name to standard error, 0 after handing over to
// the running instance.
std::optional<int> runProfileGuard(const QStringList& arguments);

}  // namespace nolu
