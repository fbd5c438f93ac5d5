#include "shell/links/AppLinks.h"

#include "core/Container.h"
#include "core/platform/Platform.h"
#include "core/platform/UrlLauncher.h"

namespace nolu {

ExternalLinkDeps appExternalLinkDeps(Container& container) {
  return ExternalLinkDeps{
      .launcher = Maybe<UrlLauncher>::fromPointer(Platform::app().get<UrlLauncher>()),
      // Made by the deferred start; before it web links are unverified.
      .safety = Maybe<LinkSafetyService>::fromPointer(container.find<LinkSafetyService>()),
      .prompts = dialogLinkPrompts(),
  };
}

}  // namespace nolu
