/*
 * Decides how toolbar items look: sizes for the form of the bar, colours for a variant, the icon
 * asset, and the label and badge texts. The functions depend on their arguments and the
 * translations and keep no state. The text helpers split an item's fields between label and badge:
 * isToolbarValueControl picks out the items whose value is their main text, toolbarValueLabel
 * supplies that text, and toolbarItemBadge returns nothing for them.
 */
#include "agent_chat/toolbar/ToolbarLook.h"

#include "core/i18n/Translations.h"

#include <algorithm>

namespace nolu {
namespace {

QColor toolbarWithAlpha(QColor c, double alpha) {
  // Replaces the alpha instead of scaling it; c is a copy, so the palette's colour is untouched.
  c.setAlphaF(float(alpha));
  return c;
}

}  // namespace

// Starts from the member defaults of ToolbarMetrics, which are the wide form, and overrides what
// differs. A field a branch leaves out keeps its default: the narrow form keeps badgeGap 6, and
// radius stays 9 in all forms.
ToolbarMetrics toolbarMetrics(bool compact, bool narrow, double windowWidth, double textScale) {
  ToolbarMetrics m;
  if (compact) {
    m.height = narrow ? 32 : 34;
    m.itemMaxWidth = narrow ? 108 : 124;
    m.paddingX = 8;
    m.paddingY = 6;
    m.iconSize = narrow ? 14 : 15;
    m.spinnerSize = narrow ? 12 : 13;
    // An icon-only item has no text or badge next to the icon, so these gaps and the badge sizes
    // drop to zero.
    m.iconGap = 0;
    m.itemGap = 3;
    m.groupGap = 6;
    m.badgeGap = 0;
    m.badgePaddingX = 0;
    m.badgePaddingY = 0;
    m.badgeMaxWidth = 0;
    m.arrowGap = 2;
  } else if (narrow) {
    m.height = 34;
    m.itemMaxWidth = 164;
    m.paddingX = 10;
    m.paddingY = 7;
    m.iconSize = 15;
    m.spinnerSize = 13;
    m.iconGap = 6;
    m.itemGap = 4;
    m.groupGap = 8;
    m.badgePaddingX = 6;
    m.badgePaddingY = 2;
    m.badgeMaxWidth = 84;
    m.arrowGap = 4;
  } else {
    // The window width matters in this form alone: 900 allows items of 240, 899 keeps them at 188.
    m.itemMaxWidth = windowWidth >= 900 ? 240 : 188;
  }
  m.arrowSize = narrow ? 16 : 18;
  m.menuRowHeight = narrow ? 36 : 38;
  m.menuMinWidth = narrow ? 148 : 164;
  m.menuMaxWidth = narrow ? 220 : 260;
  // Text follows the user's scale within narrow bounds, since the heights above do not grow with
  // it. At scale 1.2 the label would be 15 and is held at 13.5; at 0.8 it would be 10 and is
  // raised to 11.5.
  m.labelSize = std::clamp(12.5 * textScale, 11.5, 13.5);
  m.badgeTextSize = std::clamp(10.5 * textScale, 10.0, 11.5);
  m.menuTextSize = std::clamp(12.5 * textScale, 11.5, 13.0);
  return m;
}

ToolbarTone toolbarItemTone(const ToolbarTonePalette& palette, const QString& variant, bool selected) {
  const QString v = variant.trimmed().toLower();
  if (v.isEmpty() || v == QLatin1String("ghost") || v == QLatin1String("neutral")) {
    // The quiet variants have no hue of their own, so selection switches them to the primary
    // colour; the other variants keep their hue and get a stronger background.
    if (selected) return {toolbarWithAlpha(palette.primary, 0.10), palette.primary};
    return {toolbarWithAlpha(palette.surface, 0.90), palette.onSurface};
  }
  QColor base;
  if (v == QLatin1String("danger")) {
    base = QColor(0xD6, 0x49, 0x49);
  } else if (v == QLatin1String("warning")) {
    base = QColor(0xD4, 0xA1, 0x1E);
  } else if (v == QLatin1String("success")) {
    base = QColor(0x1F, 0x9D, 0x63);
  } else if (v == QLatin1String("primary") || v == QLatin1String("accent") || v == QLatin1String("secondary")) {
    base = palette.primary;
  } else {
    // A variant not known here still gets a readable tone from the text colour.
    base = palette.onSurface;
  }
  return {toolbarWithAlpha(base, selected ? 0.18 : 0.10), base};
}

ToolbarTone toolbarInactiveTone(const ToolbarTonePalette& palette) {
  return {toolbarWithAlpha(palette.disabled, 0.08), palette.disabled};
}

QString toolbarIconFor(const QString& icon) {
  static const char* const kKnown[] = {"stop",  "run",      "check",    "folder", "pause",   "warning",
                                       "cpu",   "ban",      "terminal", "status", "refresh", "spark",
                                       "where", "settings", "shield",   "link",   "audit",   "usage"};
  const QString name = icon.trimmed().toLower();
  if (name.isEmpty()) return QString();
  // The path is built from a name found in this list, so an unknown name cannot point at an asset
  // that does not exist. " Folder" gives toolbar_folder.svg.
  for (const char* known : kKnown) {
    if (name == QLatin1String(known)) return QStringLiteral("assets/icons/toolbar_%1.svg").arg(name);
  }
  return QStringLiteral("assets/icons/toolbar_settings.svg");
}

bool isToolbarValueControl(const AgentToolbarItem& item) {
  const QString a = item.action_id.trimmed().toLower();
  return a == QLatin1String("session_control") || a == QLatin1String("select_model") ||
         a == QLatin1String("select_mode");
}

QString toolbarValueLabel(const AgentToolbarItem& item) {
  // A badge text wins over the value. Otherwise value "m1" with an option of id "M1" and label
  // "Model One" gives "Model One"; when no option matches, or the match has a blank label, the raw
  // value is shown.
  const QString badge = item.badge_text.trimmed();
  if (!badge.isEmpty()) return badge;
  const QString value = item.value.trimmed();
  if (value.isEmpty()) return QString();
  for (const AgentToolbarOption& o : item.options) {
    if (o.option_id.trimmed().compare(value, Qt::CaseInsensitive) == 0 && !o.label.trimmed().isEmpty()) {
      return o.label.trimmed();
    }
  }
  return value;
}

QString toolbarItemLabel(const AgentToolbarItem& item) {
  // These visitor actions take their text from the translations, even when the item carries a
  // label.
  const QString local = item.local_action.trimmed();
  if (local == QLatin1String("visitor_profile")) return i18n("chat_visitor_info_title");
  if (local == QLatin1String("visitor_close")) return i18n("chat_visitor_toolbar_close");
  if (local == QLatin1String("visitor_ban")) return i18n("chat_visitor_ban_title");
  for (const QString& t : {item.label, item.value, item.placeholder}) {
    if (!t.trimmed().isEmpty()) return t.trimmed();
  }
  return QString();
}

QString toolbarItemBadge(const AgentToolbarItem& item) {
  if (isToolbarValueControl(item)) return QString();
  const QString badge = item.badge_text.trimmed();
  if (!badge.isEmpty()) return badge;
  const QString value = item.value.trimmed();
  // A select shows its value as the badge unless the label says the same. The comparison is exact,
  // so a difference in case still shows the value.
  if (item.kind.trimmed() == QLatin1String("select") && !value.isEmpty() && value != item.label.trimmed()) {
    return value;
  }
  return QString();
}

bool toolbarItemNeedsConfirm(const QString& confirmText, const QString& confirmTitle) {
  // Blank texts count as missing, so a title of spaces alone asks nothing.
  return !confirmText.trimmed().isEmpty() && !confirmTitle.trimmed().isEmpty();
}

}  // namespace nolu
