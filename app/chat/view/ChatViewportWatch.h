#pragma once

class QQuickItem;

namespace nolu {

// Qt Quick's Text items are made watching the viewport (a text over 10,000
// characters draws only its visible part) and stop only when their text is
// set to a different value, so a Text whose text stays empty watches for
// good. While any item below another watches, every move of that item walks
// its whole tree: one empty status line per row made each scroll step of
// the message list visit every item of every row it holds, the rows set
// aside for reuse included. This stops the watch of every short text under
// `root`, as setting their text would have (a later text over the limit
// starts it again).
// Returns how many items stopped watching.
int stopShortTextsWatchingViewport(QQuickItem* root);

}  // namespace nolu
