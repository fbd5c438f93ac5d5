#include "shell/links/AppLinks.h"

#include "core/Container.h"
#include "core/platform/Platform.h"
#include "core/platform/UrlLauncher.h"

namespace nolu {

ExternalLinkDeps appExternalLinkDeps(Container& container) {
  return ExternalLinkDeps{Platform::app().get<UrlLauncher>(), container.find<LinkSafetyService>(),
                          &showLinkSafetyWarning, &confirmOtherSchemeLink};
}

}  // namespace nolu
