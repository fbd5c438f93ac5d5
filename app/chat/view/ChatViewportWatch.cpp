#include "chat/view/ChatViewportWatch.h"

#include <QQuickItem>
#include <vector>

namespace nolu {

namespace {
// Qt Quick's own limit for a text that draws only its visible part.
constexpr qsizetype kViewportWatchTextLimit = 10000;
}  // namespace

int stopShortTextsWatchingViewport(QQuickItem* root) {
  if (!root) return 0;
  int stopped = 0;
  // By hand, not recursively: rows nest a few levels, but nothing bounds it.
  std::vector<QQuickItem*> pending{root};
  while (!pending.empty()) {
    QQuickItem* item = pending.back();
    pending.pop_back();
    if (item->flags().testFlag(QQuickItem::ItemObservesViewport) && item->inherits("QQuickText") &&
        item->property("text").toString().size() <= kViewportWatchTextLimit) {
      item->setFlag(QQuickItem::ItemObservesViewport, false);
      ++stopped;
    }
    const QList<QQuickItem*> children = item->childItems();
    pending.insert(pending.end(), children.begin(), children.end());
  }
  return stopped;
}

}  // namespace nolu
