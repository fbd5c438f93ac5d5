#pragma once

#include "core/Liveness.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace nolu {

class Clipboard;

// Small actions that many screens share.

// The shared back action: closes the top-most dialog or sheet when one is
// open, else the top page when the navigator can go back; false when
// nothing closed (the first page stays).
bool closeCurrentRoute();

// Where a list of rows of one height scrolls so that the row of the current
// id (compared trimmed; the first match) sits in the middle of the visible
// area, clamped to the list's extent; none when no row matches.
std::optional<double> centredRowOffset(const QStringList& rowIds, const QString& currentId, double rowHeight,
                                       double viewportHeight, double maxExtent);

// Copies a share link (trimmed) as plain text and shows the success toast;
// a blank link copies nothing and shows nothing.
bool copyShareLink(Clipboard* clipboard, const QString& shareUrl,
                   const std::function<void(const QString& text)>& successToast);

// A view's busy flag for the life of one piece of work: set on creation,
// cleared when the work ends (whichever way) while the view is still there.
class BusyFlagScope {
 public:
  BusyFlagScope(LivenessGuard alive, std::function<void(bool)> setBusy);
  ~BusyFlagScope();
  BusyFlagScope(const BusyFlagScope&) = delete;
  BusyFlagScope& operator=(const BusyFlagScope&) = delete;

 private:
  LivenessGuard alive_;
  std::function<void(bool)> setBusy_;
};

}  // namespace nolu
