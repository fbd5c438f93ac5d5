#pragma once

#include "markdown/cache/MarkdownRenderCache.h"

namespace nolu {

class ChatRenderPrewarm;
class DiagramLayouts;

// The app's render services: the process's memory level, the shared
// pipeline and the signed-in user's table (asked at each use).
const MarkdownRendering& appMarkdownRendering();

// The one prewarm every chat of the app shares, on the app's render services.
ChatRenderPrewarm& appChatRenderPrewarm();

// The one set of diagram layouts every chat shares, on the render workers.
DiagramLayouts& appDiagramLayouts();

}  // namespace nolu
