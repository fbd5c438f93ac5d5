#pragma once

#include "agent_chat/toolbar/AgentToolbarSnapshot.h"

#include <QColor>
#include <QObject>
#include <QString>

namespace nolu {

// The sizes of the bar in one of its four forms (compact: icon-only; narrow:
// a window under 420 wide). Logical pixels.
struct ToolbarMetrics {
  Q_GADGET
  Q_PROPERTY(double height MEMBER height CONSTANT)
  Q_PROPERTY(double itemMaxWidth MEMBER itemMaxWidth CONSTANT)
  Q_PROPERTY(double paddingX MEMBER paddingX CONSTANT)
  Q_PROPERTY(double paddingY MEMBER paddingY CONSTANT)
  Q_PROPERTY(double iconSize MEMBER iconSize CONSTANT)
  Q_PROPERTY(double spinnerSize MEMBER spinnerSize CONSTANT)
  Q_PROPERTY(double iconGap MEMBER iconGap CONSTANT)
  Q_PROPERTY(double itemGap MEMBER itemGap CONSTANT)
  Q_PROPERTY(double groupGap MEMBER groupGap CONSTANT)
  Q_PROPERTY(double badgeGap MEMBER badgeGap CONSTANT)
  Q_PROPERTY(double badgePaddingX MEMBER badgePaddingX CONSTANT)
  Q_PROPERTY(double badgePaddingY MEMBER badgePaddingY CONSTANT)
  Q_PROPERTY(double badgeMaxWidth MEMBER badgeMaxWidth CONSTANT)
  Q_PROPERTY(double arrowGap MEMBER arrowGap CONSTANT)
  Q_PROPERTY(double arrowSize MEMBER arrowSize CONSTANT)
  Q_PROPERTY(double menuRowHeight MEMBER menuRowHeight CONSTANT)
  Q_PROPERTY(double menuMinWidth MEMBER menuMinWidth CONSTANT)
  Q_PROPERTY(double menuMaxWidth MEMBER menuMaxWidth CONSTANT)
  Q_PROPERTY(double radius MEMBER radius CONSTANT)
  Q_PROPERTY(double labelSize MEMBER labelSize CONSTANT)
  Q_PROPERTY(double badgeTextSize MEMBER badgeTextSize CONSTANT)
  Q_PROPERTY(double menuTextSize MEMBER menuTextSize CONSTANT)

 public:
  double height = 36;  // also the item minimum height and the ring diameter
  double itemMaxWidth = 188;
  double paddingX = 11;
  double paddingY = 8;
  double iconSize = 16;
  double spinnerSize = 14;
  double iconGap = 7;
  double itemGap = 5;
  double groupGap = 10;
  double badgeGap = 6;
  double badgePaddingX = 7;
  double badgePaddingY = 2.5;
  double badgeMaxWidth = 96;
  double arrowGap = 5;
  double arrowSize = 18;
  double menuRowHeight = 38;
  double menuMinWidth = 164;
  double menuMaxWidth = 260;
  double radius = 9;
  double labelSize = 12.5;
  double badgeTextSize = 10.5;
  double menuTextSize = 12.5;
  bool operator==(const ToolbarMetrics&) const = default;
};

// Windows narrower than this show the narrow form.
constexpr double kToolbarNarrowWidth = 420;

ToolbarMetrics toolbarMetrics(bool compact, bool narrow, double windowWidth, double textScale = 1.0);

// The theme colours the tones are made of.
struct ToolbarTonePalette {
  QColor primary;
  QColor onSurface;
  QColor surface;
  QColor disabled;
};

struct ToolbarTone {
  QColor background;
  QColor foreground;
  bool operator==(const ToolbarTone&) const = default;
};

// The colours of an item's variant (trimmed, any case) and selected flag.
ToolbarTone toolbarItemTone(const ToolbarTonePalette& palette, const QString& variant, bool selected);
// An item that is disabled or loading ignores its tone.
ToolbarTone toolbarInactiveTone(const ToolbarTonePalette& palette);

// The icon asset of an icon name (trimmed, any case); the settings icon for
// an unknown name, none ("") for an empty one.
QString toolbarIconFor(const QString& icon);

// session_control, select_model or select_mode: controls showing their value.
bool isToolbarValueControl(const AgentToolbarItem& item);
QString toolbarValueLabel(const AgentToolbarItem& item);
QString toolbarItemLabel(const AgentToolbarItem& item);
QString toolbarItemBadge(const AgentToolbarItem& item);

// Whether an action asks first: only when both texts are there.
bool toolbarItemNeedsConfirm(const QString& confirmText, const QString& confirmTitle);

}  // namespace nolu
