#include "im/MessagingAssembly.h"
#include "im/streams/InboundStreams.h"
#include "im/streams/StreamingTextStore.h"
#include "shell/im/ImServiceSetup.h"
#include "shell/routes/AppToolDeps.h"

#include "QtPrinters.h"
#include "im/PlainMessagingDeps.h"

#include <gtest/gtest.h>

using namespace nolu;

namespace {

std::unique_ptr<ImService> appImService() {
  // A session service that is not started: no session sync runs.
  return makeImService(nullptr, nullptr, unstartedSessionService(),
                       {.friendEvent = [](const Json&) { return true; },
                        .sessionDetailCode = [](QString) -> QCoro::Task<qint64> { co_return 0; }},
                       appToolHost());
}

}  // namespace

// The IM service as the bootstrap builds it: every collaborator the running
// app always has is assigned.
TEST(ImServiceSetupTest, TheAppsMessagingAssemblyLeavesNoRequiredCollaboratorEmpty) {
  EXPECT_EQ(missingCollaborators(*appImService()), QStringList());
}

// The live stream previews are the markdown core's plain text.
TEST(ImServiceSetupTest, StreamPreviewsAreTheMarkdownCoresPlainText) {
  std::unique_ptr<ImService> im = appImService();
  const InboundStreamsDeps& deps = im->features().streams.deps();
  EXPECT_EQ(deps.plainPreview(QStringLiteral("**Bold** and `code`")), QStringLiteral("Bold and code"));
}
