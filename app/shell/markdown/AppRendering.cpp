#include "shell/markdown/AppRendering.h"

#include "chat/body/ChatRenderPrewarm.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"

namespace nolu {

const MarkdownRendering& appMarkdownRendering() {
  static const MarkdownRendering rendering{MarkdownRenderCache::app(), ChatMarkdownPipeline::shared(),
                                           &appMarkdownRenderCacheTable};
  return rendering;
}

ChatRenderPrewarm& appChatRenderPrewarm() {
  static ChatRenderPrewarm instance(appMarkdownRendering());
  return instance;
}

}  // namespace nolu
