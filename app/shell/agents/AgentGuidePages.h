#pragma once

#include <QVariant>
#include <memory>

namespace nolu {

class AgentSetupGuideController;
class Container;
class InsertIdPickerController;
class QuickOnboardController;

// The controllers of an agent's setup guide and of the quick onboarding, as
// their routes open them; none without the agent service.
std::unique_ptr<AgentSetupGuideController> makeAgentSetupGuideController(Container& container, QVariant arguments);
std::unique_ptr<QuickOnboardController> makeQuickOnboardController(Container& container);
// The "@" picker of an agent's introduction, over the friends and agents.
std::unique_ptr<InsertIdPickerController> makeInsertIdPickerController(Container& container);

}  // namespace nolu
