/*
 * Supplies one shared list of eleven service names, built on the first call and returned by
 * reference from then on, so a caller can read it repeatedly without copying the strings.
 */
#include "core/bootstrap/BootstrapPlan.h"

namespace nolu {

const QStringList& parallelCoreServiceNames() {
  static const QStringList names{
      QStringLiteral("ImService"),
      QStringLiteral("FriendService"),
      QStringLiteral("AgentService"),
      QStringLiteral("AgentCategoryService"),
      QStringLiteral("SessionService"),
      QStringLiteral("FeatureFlagService"),
      QStringLiteral("ThemePreferenceService"),
      QStringLiteral("ChatFontSizeService"),
      QStringLiteral("ChatBackgroundService"),
      QStringLiteral("ChatThinkingCollapseService"),
      QStringLiteral("ChatSkillUsageService"),
  };
  return names;
}

}  // namespace nolu
