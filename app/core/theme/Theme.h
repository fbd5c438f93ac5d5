#pragma once

#include <QtQml/qqmlregistration.h>
#include "core/theme/AppTheme.h"

#include <QColor>
#include <QObject>

namespace nolu {

// The one place that holds the application's colours, type sizes, radii,
// spacing and the few shared metrics; QML reads it as the singleton Theme
// (import Nolu) and never writes a colour of its own. The values that carry
// meaning (the accent, the error and success colours, the in-app banner's
// blue, the text sizes of the app's text theme, the 44 px app bar, the 64 px
// rail) are the product's; the rest is the client's own. The colours are
// those of the shown theme (AppThemeState) and change with it.
class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  // The shown theme is the dark one.
  Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

  // Brand and state colours.
  Q_PROPERTY(QColor accent READ accent NOTIFY coloursChanged)
  // The accent as the fill of a button or a pick under its label (onAccentFill).
  Q_PROPERTY(QColor accentFill READ accentFill NOTIFY coloursChanged)
  Q_PROPERTY(QColor accentPressed READ accentPressed NOTIFY coloursChanged)
  Q_PROPERTY(QColor accentDisabled READ accentDisabled NOTIFY coloursChanged)
  Q_PROPERTY(QColor accentSurface READ accentSurface NOTIFY coloursChanged)
  Q_PROPERTY(QColor onAccent READ onAccent NOTIFY coloursChanged)
  // Labels and marks on a fill of the accent (or a card's tone): white on
  // the light theme's red, dark on the dark theme's lighter one, where white
  // reads at 3.0 : 1.
  Q_PROPERTY(QColor onAccentFill READ onAccentFill NOTIFY coloursChanged)
  Q_PROPERTY(QColor error READ error NOTIFY coloursChanged)
  Q_PROPERTY(QColor errorText READ errorText NOTIFY coloursChanged)
  Q_PROPERTY(QColor errorTextStrong READ errorTextStrong NOTIFY coloursChanged)
  Q_PROPERTY(QColor errorSurface READ errorSurface NOTIFY coloursChanged)
  Q_PROPERTY(QColor errorBorder READ errorBorder NOTIFY coloursChanged)
  Q_PROPERTY(QColor dangerFill READ dangerFill NOTIFY coloursChanged)
  Q_PROPERTY(QColor successFill READ successFill NOTIFY coloursChanged)
  Q_PROPERTY(QColor success READ success NOTIFY coloursChanged)
  // The notification permission's state: granted, and granted in part.
  Q_PROPERTY(QColor statusGranted READ statusGranted NOTIFY coloursChanged)
  Q_PROPERTY(QColor statusCaution READ statusCaution NOTIFY coloursChanged)
  Q_PROPERTY(QColor warning READ warning NOTIFY coloursChanged)
  Q_PROPERTY(QColor warningText READ warningText NOTIFY coloursChanged)
  Q_PROPERTY(QColor warningSurface READ warningSurface NOTIFY coloursChanged)
  Q_PROPERTY(QColor warningBorder READ warningBorder NOTIFY coloursChanged)
  Q_PROPERTY(QColor info READ info NOTIFY coloursChanged)
  Q_PROPERTY(QColor infoText READ infoText NOTIFY coloursChanged)
  Q_PROPERTY(QColor infoSurface READ infoSurface NOTIFY coloursChanged)
  Q_PROPERTY(QColor notice READ notice NOTIFY coloursChanged)
  Q_PROPERTY(QColor badge READ badge NOTIFY coloursChanged)
  // Colours that carry meaning in the conversation tiles and their menus.
  Q_PROPERTY(QColor unread READ unread NOTIFY coloursChanged)
  Q_PROPERTY(QColor mention READ mention NOTIFY coloursChanged)
  Q_PROPERTY(QColor favorite READ accent NOTIFY coloursChanged)
  Q_PROPERTY(QColor destructive READ error NOTIFY coloursChanged)
  Q_PROPERTY(QColor voiceDelegate READ voiceDelegate NOTIFY coloursChanged)
  Q_PROPERTY(QColor activity READ activity NOTIFY coloursChanged)
  Q_PROPERTY(QColor agentBusy READ agentBusy NOTIFY coloursChanged)
  Q_PROPERTY(QColor folderGlyph READ folderGlyph NOTIFY coloursChanged)
  Q_PROPERTY(QColor favoriteMark READ favoriteMark NOTIFY coloursChanged)
  // The accent of the warning before a doubtful link opens.
  Q_PROPERTY(QColor linkWarning READ linkWarning NOTIFY coloursChanged)
  // Message cards: the accent of cards in others' messages (the own ones
  // take the accent), the thinking card's, and the tones of outcomes.
  Q_PROPERTY(QColor cardSecondary READ cardSecondary NOTIFY coloursChanged)
  Q_PROPERTY(QColor cardTertiary READ cardTertiary NOTIFY coloursChanged)
  Q_PROPERTY(QColor cardSuccess READ cardSuccess NOTIFY coloursChanged)
  Q_PROPERTY(QColor cardWarning READ cardWarning NOTIFY coloursChanged)
  Q_PROPERTY(QColor cardRunning READ cardRunning NOTIFY coloursChanged)
  Q_PROPERTY(QColor cardBlue READ cardBlue NOTIFY coloursChanged)

  // Text.
  Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY coloursChanged)
  Q_PROPERTY(QColor textBody READ textBody NOTIFY coloursChanged)
  Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY coloursChanged)
  Q_PROPERTY(QColor textMuted READ textMuted NOTIFY coloursChanged)
  Q_PROPERTY(QColor textHint READ textHint NOTIFY coloursChanged)
  Q_PROPERTY(QColor textDisabled READ textDisabled NOTIFY coloursChanged)
  Q_PROPERTY(QColor textNeutralAction READ textNeutralAction NOTIFY coloursChanged)

  // Surfaces and lines.
  Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY coloursChanged)
  Q_PROPERTY(QColor surface READ surface NOTIFY coloursChanged)
  Q_PROPERTY(QColor surfaceMuted READ surfaceMuted NOTIFY coloursChanged)
  Q_PROPERTY(QColor surfaceSunken READ surfaceSunken NOTIFY coloursChanged)
  Q_PROPERTY(QColor navigationBackground READ navigationBackground NOTIFY coloursChanged)
  Q_PROPERTY(QColor border READ border NOTIFY coloursChanged)
  Q_PROPERTY(QColor borderStrong READ borderStrong NOTIFY coloursChanged)
  Q_PROPERTY(QColor divider READ divider NOTIFY coloursChanged)
  Q_PROPERTY(QColor handle READ handle NOTIFY coloursChanged)
  Q_PROPERTY(QColor outline READ outline NOTIFY coloursChanged)
  Q_PROPERTY(QColor outlineOnNavigation READ outlineOnNavigation NOTIFY coloursChanged)
  Q_PROPERTY(QColor scrim READ scrim NOTIFY coloursChanged)
  Q_PROPERTY(QColor scrimLight READ scrimLight NOTIFY coloursChanged)
  // Full-window media views: black ground, the barrier behind them, their
  // round buttons and what is drawn on them.
  Q_PROPERTY(QColor mediaBackground READ mediaBackground NOTIFY coloursChanged)
  Q_PROPERTY(QColor mediaBarrier READ mediaBarrier NOTIFY coloursChanged)
  Q_PROPERTY(QColor mediaButton READ mediaButton NOTIFY coloursChanged)
  // Counters and play marks over pictures and videos; the image editor's panels.
  Q_PROPERTY(QColor mediaScrim READ mediaScrim NOTIFY coloursChanged)
  Q_PROPERTY(QColor mediaScrimStrong READ mediaScrimStrong NOTIFY coloursChanged)
  Q_PROPERTY(QColor mediaVideoBox READ mediaVideoBox NOTIFY coloursChanged)
  Q_PROPERTY(QColor editorPanel READ editorPanel NOTIFY coloursChanged)
  Q_PROPERTY(QColor editorTool READ editorTool NOTIFY coloursChanged)
  Q_PROPERTY(QColor editorAccent READ editorAccent NOTIFY coloursChanged)
  Q_PROPERTY(QColor onMedia READ onMedia NOTIFY coloursChanged)
  Q_PROPERTY(QColor shadow READ shadow NOTIFY coloursChanged)
  Q_PROPERTY(QColor transparent READ transparent NOTIFY coloursChanged)
  Q_PROPERTY(QColor checkerLight READ checkerLight NOTIFY coloursChanged)
  Q_PROPERTY(QColor checkerDark READ checkerDark NOTIFY coloursChanged)
  Q_PROPERTY(QColor avatarDefault READ accent NOTIFY coloursChanged)
  // The call screens (dark in both themes): hang-up red, answer green, the
  // minimised bar, the agent card, the agent picker, the four ways of taking
  // part in a call an agent answers.
  Q_PROPERTY(QColor callHangUp READ callHangUp NOTIFY coloursChanged)
  Q_PROPERTY(QColor callAnswer READ callAnswer NOTIFY coloursChanged)
  Q_PROPERTY(QColor callBar READ callBar NOTIFY coloursChanged)
  Q_PROPERTY(QColor callCard READ callCard NOTIFY coloursChanged)
  Q_PROPERTY(QColor callPicker READ callPicker NOTIFY coloursChanged)
  Q_PROPERTY(QColor callModeStandby READ callModeStandby NOTIFY coloursChanged)
  Q_PROPERTY(QColor callModeListening READ callModeListening NOTIFY coloursChanged)
  Q_PROPERTY(QColor callModeJoined READ callModeJoined NOTIFY coloursChanged)
  Q_PROPERTY(QColor callModeTakeover READ callModeTakeover NOTIFY coloursChanged)

  // Type sizes (px): the app's text theme, titles 17/15/14 and bodies
  // 14/13/12, the 11 px navigation labels, and the larger display sizes.
  Q_PROPERTY(int fontDisplay MEMBER fontDisplay_ CONSTANT)
  Q_PROPERTY(int fontHeadline MEMBER fontHeadline_ CONSTANT)
  Q_PROPERTY(int fontHeadlineSmall MEMBER fontHeadlineSmall_ CONSTANT)
  Q_PROPERTY(int fontSection MEMBER fontSection_ CONSTANT)
  Q_PROPERTY(int fontTitleLarge MEMBER fontTitleLarge_ CONSTANT)
  Q_PROPERTY(int fontSheetTitle MEMBER fontSheetTitle_ CONSTANT)
  Q_PROPERTY(int fontTitleMedium MEMBER fontTitleMedium_ CONSTANT)
  Q_PROPERTY(int fontTitleSmall MEMBER fontTitleSmall_ CONSTANT)
  Q_PROPERTY(int fontBodyLarge MEMBER fontBodyLarge_ CONSTANT)
  Q_PROPERTY(int fontBodyMedium MEMBER fontBodyMedium_ CONSTANT)
  Q_PROPERTY(int fontBodySmall MEMBER fontBodySmall_ CONSTANT)
  Q_PROPERTY(int fontLabelSmall MEMBER fontLabelSmall_ CONSTANT)
  Q_PROPERTY(int fontCaption MEMBER fontCaption_ CONSTANT)

  // Corner radii.
  Q_PROPERTY(int radiusTiny MEMBER radiusTiny_ CONSTANT)
  Q_PROPERTY(int radiusSmall MEMBER radiusSmall_ CONSTANT)
  Q_PROPERTY(int radiusMedium MEMBER radiusMedium_ CONSTANT)
  Q_PROPERTY(int radiusLarge MEMBER radiusLarge_ CONSTANT)
  Q_PROPERTY(int radiusXLarge MEMBER radiusXLarge_ CONSTANT)
  Q_PROPERTY(int radiusSheet MEMBER radiusSheet_ CONSTANT)
  Q_PROPERTY(int radiusCard MEMBER radiusCard_ CONSTANT)

  // Spacing.
  Q_PROPERTY(int spacingTiny MEMBER spacingTiny_ CONSTANT)
  Q_PROPERTY(int spacingXSmall MEMBER spacingXSmall_ CONSTANT)
  Q_PROPERTY(int spacingSmall MEMBER spacingSmall_ CONSTANT)
  Q_PROPERTY(int spacingMedium MEMBER spacingMedium_ CONSTANT)
  Q_PROPERTY(int spacingLarge MEMBER spacingLarge_ CONSTANT)
  Q_PROPERTY(int spacingXLarge MEMBER spacingXLarge_ CONSTANT)
  Q_PROPERTY(int spacingXXLarge MEMBER spacingXXLarge_ CONSTANT)
  Q_PROPERTY(int pagePadding MEMBER pagePadding_ CONSTANT)

  // Shared metrics.
  Q_PROPERTY(int appBarHeight MEMBER appBarHeight_ CONSTANT)
  Q_PROPERTY(int signInHeaderHeight MEMBER signInHeaderHeight_ CONSTANT)
  Q_PROPERTY(int controlHeight MEMBER controlHeight_ CONSTANT)
  Q_PROPERTY(int buttonHeight MEMBER buttonHeight_ CONSTANT)
  Q_PROPERTY(int compactButtonHeight MEMBER compactButtonHeight_ CONSTANT)
  Q_PROPERTY(int iconSize MEMBER iconSize_ CONSTANT)
  Q_PROPERTY(int railWidth MEMBER railWidth_ CONSTANT)
  Q_PROPERTY(int bottomBarHeight MEMBER bottomBarHeight_ CONSTANT)
  Q_PROPERTY(int formMaxWidth MEMBER formMaxWidth_ CONSTANT)
  // From this window width the home shows its lists beside the open page.
  Q_PROPERTY(int wideLayoutMinWidth MEMBER wideLayoutMinWidth_ CONSTANT)
  // From this width choices are menus and dialogs, not bottom sheets.
  Q_PROPERTY(int desktopFormMinWidth MEMBER desktopFormMinWidth_ CONSTANT)

 public:
  static constexpr int kWideLayoutMinWidth = 1000;
  static constexpr int kDesktopFormMinWidth = 700;

  explicit Theme(QObject* parent = nullptr);

  // The WCAG contrast ratio of two opaque colours (1 to 21).
  Q_INVOKABLE static double contrastRatio(const QColor& a, const QColor& b);
  // `top` drawn over the opaque `base`, as one opaque colour.
  static QColor over(const QColor& top, const QColor& base);
  // The shade of a card's tone for the text and icons drawn in it: the
  // tone's hue and saturation, darkened on a light page (lightened on a dark
  // one) until it reads at 4.5 : 1 on the strongest tints a card lays under
  // text (a chip of the tone on a card of any tone, over `page`); the tone
  // itself where it already does. Tints and borders keep the tone; under white (or the dark theme's
  // onAccentFill) this shade is a fill that reads as well.
  Q_INVOKABLE static QColor toneInk(const QColor& tone, const QColor& page);

 public:
#define NOLU_THEME_COLOUR_GETTER(name) \
  QColor name() const { return shown_.name; }
  NOLU_THEME_COLOURS(NOLU_THEME_COLOUR_GETTER)
#undef NOLU_THEME_COLOUR_GETTER
  bool dark() const { return dark_; }

 Q_SIGNALS:
  void coloursChanged();
  void darkChanged();

 private:
  AppPalette shown_;
  bool dark_ = false;

  int fontDisplay_ = 40;
  int fontHeadline_ = 24;
  int fontHeadlineSmall_ = 22;
  int fontSection_ = 18;
  int fontTitleLarge_ = 17;
  int fontSheetTitle_ = 16;
  int fontTitleMedium_ = 15;
  int fontTitleSmall_ = 14;
  int fontBodyLarge_ = 14;
  int fontBodyMedium_ = 13;
  int fontBodySmall_ = 12;
  int fontLabelSmall_ = 11;
  int fontCaption_ = 10;

  int radiusTiny_ = 2;
  int radiusSmall_ = 8;
  int radiusMedium_ = 10;
  int radiusLarge_ = 12;
  int radiusXLarge_ = 14;
  int radiusSheet_ = 16;
  int radiusCard_ = 20;

  int spacingTiny_ = 2;
  int spacingXSmall_ = 4;
  int spacingSmall_ = 8;
  int spacingMedium_ = 12;
  int spacingLarge_ = 16;
  int spacingXLarge_ = 24;
  int spacingXXLarge_ = 32;
  int pagePadding_ = 16;

  int appBarHeight_ = 44;
  int signInHeaderHeight_ = 56;
  int controlHeight_ = 44;
  int buttonHeight_ = 48;
  int compactButtonHeight_ = 40;
  int iconSize_ = 24;
  int railWidth_ = 64;
  int bottomBarHeight_ = 58;
  int formMaxWidth_ = 420;
  int wideLayoutMinWidth_ = kWideLayoutMinWidth;
  int desktopFormMinWidth_ = kDesktopFormMinWidth;
};

}  // namespace nolu
