/*
 * Builds the render services as function-local statics, so each comes into being on its first
 * call. Asking for the prewarm builds the shared rendering first, and at exit the prewarm is
 * therefore destroyed before the rendering it was given.
 */
#include "shell/markdown/AppRendering.h"

#include "chat/body/ChatRenderPrewarm.h"
#include "core/memory/RenderWorkers.h"
#include "markdown/pipeline/ChatMarkdownPipeline.h"
#include "markdown/views/DiagramLayouts.h"

namespace nolu {

const MarkdownRendering& appMarkdownRendering() {
  static const MarkdownRendering rendering{MarkdownRenderCache::app(), ChatMarkdownPipeline::shared(),
                                           &appMarkdownRenderCacheTable};
  return rendering;
}

DiagramLayouts& appDiagramLayouts() {
  static DiagramLayouts instance(renderWorkers());
  return instance;
}

ChatRenderPrewarm& appChatRenderPrewarm() {
  static ChatRenderPrewarm instance(appMarkdownRendering());
  return instance;
}

}  // namespace nolu
