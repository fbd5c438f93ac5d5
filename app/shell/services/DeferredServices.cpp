/*
 * Finds or builds the single OssService of a container, either at once for a caller or as a
 * bootstrap step. Both ways use the same factory and the same auth hookup, so the service comes
 * out alike.
 */
#include "shell/services/DeferredServices.h"

#include "auth/AuthService.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/bootstrap/EnsureRegistered.h"
#include "core/oss/OssService.h"

namespace nolu {
namespace {

std::unique_ptr<OssService> makeOssService() { return std::make_unique<OssService>(Clock::app()); }

// With no AuthService registered at this moment the service is still handed out, its HTTP client
// left unattached.
void attachToAuth(Container& c, OssService& service) {
  if (AuthService* auth = c.find<AuthService>()) auth->attachHttpClient(service.httpClient());
}

}  // namespace

OssService& ossService(Container& c) {
  if (OssService* found = c.find<OssService>()) return *found;
  OssService* service = c.put(makeOssService());
  attachToAuth(c, *service);
  return *service;
}

StepFactory ossServiceStep(Container& c) {
  return [&c]() {
    return ensureRegistered<OssService>(c, {&makeOssService, [&c](OssService& service) -> QCoro::Task<StepOutcome> {
                                              attachToAuth(c, service);
                                              co_return StepOutcome::success();
                                            }});
  };
}

}  // namespace nolu
