#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

namespace nolu {

// The one place that holds the application's colours, type sizes, radii,
// spacing and the few shared metrics; QML reads it as the singleton Theme
// (import Nolu) and never writes a colour of its own. The values that carry
// meaning (the accent, the error and success colours, the in-app banner's
// blue, the text sizes of the app's text theme, the 44 px app bar, the 64 px
// rail) are the product's; the rest is the client's own light palette.
class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  // Brand and state colours.
  Q_PROPERTY(QColor accent MEMBER accent_ CONSTANT)
  Q_PROPERTY(QColor accentPressed MEMBER accentPressed_ CONSTANT)
  Q_PROPERTY(QColor accentDisabled MEMBER accentDisabled_ CONSTANT)
  Q_PROPERTY(QColor accentSurface MEMBER accentSurface_ CONSTANT)
  Q_PROPERTY(QColor onAccent MEMBER onAccent_ CONSTANT)
  Q_PROPERTY(QColor error MEMBER error_ CONSTANT)
  Q_PROPERTY(QColor errorText MEMBER errorText_ CONSTANT)
  Q_PROPERTY(QColor errorTextStrong MEMBER errorTextStrong_ CONSTANT)
  Q_PROPERTY(QColor errorSurface MEMBER errorSurface_ CONSTANT)
  Q_PROPERTY(QColor errorBorder MEMBER errorBorder_ CONSTANT)
  Q_PROPERTY(QColor success MEMBER success_ CONSTANT)
  // The notification permission's state: granted, and granted in part.
  Q_PROPERTY(QColor statusGranted MEMBER statusGranted_ CONSTANT)
  Q_PROPERTY(QColor statusCaution MEMBER statusCaution_ CONSTANT)
  Q_PROPERTY(QColor warning MEMBER warning_ CONSTANT)
  Q_PROPERTY(QColor warningText MEMBER warningText_ CONSTANT)
  Q_PROPERTY(QColor warningSurface MEMBER warningSurface_ CONSTANT)
  Q_PROPERTY(QColor warningBorder MEMBER warningBorder_ CONSTANT)
  Q_PROPERTY(QColor info MEMBER info_ CONSTANT)
  Q_PROPERTY(QColor infoText MEMBER infoText_ CONSTANT)
  Q_PROPERTY(QColor infoSurface MEMBER infoSurface_ CONSTANT)
  Q_PROPERTY(QColor notice MEMBER notice_ CONSTANT)
  Q_PROPERTY(QColor badge MEMBER badge_ CONSTANT)
  // Colours that carry meaning in the conversation tiles and their menus.
  Q_PROPERTY(QColor unread MEMBER unread_ CONSTANT)
  Q_PROPERTY(QColor mention MEMBER mention_ CONSTANT)
  Q_PROPERTY(QColor favorite MEMBER accent_ CONSTANT)
  Q_PROPERTY(QColor destructive MEMBER error_ CONSTANT)
  Q_PROPERTY(QColor voiceDelegate MEMBER voiceDelegate_ CONSTANT)
  Q_PROPERTY(QColor activity MEMBER activity_ CONSTANT)
  // The accent of the warning before a doubtful link opens.
  Q_PROPERTY(QColor linkWarning MEMBER linkWarning_ CONSTANT)
  // Message cards: the accent of cards in others' messages (the own ones
  // take the accent), the thinking card's, and the tones of outcomes.
  Q_PROPERTY(QColor cardSecondary MEMBER cardSecondary_ CONSTANT)
  Q_PROPERTY(QColor cardTertiary MEMBER cardTertiary_ CONSTANT)
  Q_PROPERTY(QColor cardSuccess MEMBER cardSuccess_ CONSTANT)
  Q_PROPERTY(QColor cardWarning MEMBER cardWarning_ CONSTANT)
  Q_PROPERTY(QColor cardRunning MEMBER cardRunning_ CONSTANT)
  Q_PROPERTY(QColor cardBlue MEMBER cardBlue_ CONSTANT)

  // Text.
  Q_PROPERTY(QColor textPrimary MEMBER textPrimary_ CONSTANT)
  Q_PROPERTY(QColor textBody MEMBER textBody_ CONSTANT)
  Q_PROPERTY(QColor textSecondary MEMBER textSecondary_ CONSTANT)
  Q_PROPERTY(QColor textMuted MEMBER textMuted_ CONSTANT)
  Q_PROPERTY(QColor textHint MEMBER textHint_ CONSTANT)
  Q_PROPERTY(QColor textDisabled MEMBER textDisabled_ CONSTANT)
  Q_PROPERTY(QColor textNeutralAction MEMBER textNeutralAction_ CONSTANT)

  // Surfaces and lines.
  Q_PROPERTY(QColor pageBackground MEMBER pageBackground_ CONSTANT)
  Q_PROPERTY(QColor surface MEMBER surface_ CONSTANT)
  Q_PROPERTY(QColor surfaceMuted MEMBER surfaceMuted_ CONSTANT)
  Q_PROPERTY(QColor surfaceSunken MEMBER surfaceSunken_ CONSTANT)
  Q_PROPERTY(QColor navigationBackground MEMBER navigationBackground_ CONSTANT)
  Q_PROPERTY(QColor border MEMBER border_ CONSTANT)
  Q_PROPERTY(QColor borderStrong MEMBER borderStrong_ CONSTANT)
  Q_PROPERTY(QColor divider MEMBER divider_ CONSTANT)
  Q_PROPERTY(QColor handle MEMBER handle_ CONSTANT)
  Q_PROPERTY(QColor outline MEMBER outline_ CONSTANT)
  Q_PROPERTY(QColor outlineOnNavigation MEMBER outlineOnNavigation_ CONSTANT)
  Q_PROPERTY(QColor scrim MEMBER scrim_ CONSTANT)
  Q_PROPERTY(QColor scrimLight MEMBER scrimLight_ CONSTANT)
  // Full-window media views: black ground, the barrier behind them, their
  // round buttons and what is drawn on them.
  Q_PROPERTY(QColor mediaBackground MEMBER mediaBackground_ CONSTANT)
  Q_PROPERTY(QColor mediaBarrier MEMBER mediaBarrier_ CONSTANT)
  Q_PROPERTY(QColor mediaButton MEMBER mediaButton_ CONSTANT)
  // Counters and play marks over pictures and videos; the image editor's panels.
  Q_PROPERTY(QColor mediaScrim MEMBER mediaScrim_ CONSTANT)
  Q_PROPERTY(QColor mediaScrimStrong MEMBER mediaScrimStrong_ CONSTANT)
  Q_PROPERTY(QColor mediaVideoBox MEMBER mediaVideoBox_ CONSTANT)
  Q_PROPERTY(QColor editorPanel MEMBER editorPanel_ CONSTANT)
  Q_PROPERTY(QColor editorTool MEMBER editorTool_ CONSTANT)
  Q_PROPERTY(QColor editorAccent MEMBER editorAccent_ CONSTANT)
  Q_PROPERTY(QColor onMedia MEMBER onMedia_ CONSTANT)
  Q_PROPERTY(QColor shadow MEMBER shadow_ CONSTANT)
  Q_PROPERTY(QColor transparent MEMBER transparent_ CONSTANT)
  Q_PROPERTY(QColor checkerLight MEMBER checkerLight_ CONSTANT)
  Q_PROPERTY(QColor checkerDark MEMBER checkerDark_ CONSTANT)
  Q_PROPERTY(QColor avatarDefault MEMBER accent_ CONSTANT)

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

 public:
  explicit Theme(QObject* parent = nullptr);

  // The WCAG contrast ratio of two opaque colours (1 to 21).
  Q_INVOKABLE static double contrastRatio(const QColor& a, const QColor& b);
  // `top` drawn over the opaque `base`, as one opaque colour.
  static QColor over(const QColor& top, const QColor& base);

 private:
  QColor accent_{0xE6, 0x39, 0x46};
  QColor accentPressed_{0xC9, 0x2F, 0x3B};
  QColor accentDisabled_{0xF3, 0xB7, 0xBC};
  QColor accentSurface_{0xFF, 0xF5, 0xF5};
  QColor onAccent_{0xFF, 0xFF, 0xFF};
  QColor error_{0xD6, 0x49, 0x49};
  QColor errorText_{0xB3, 0x26, 0x1E};
  QColor errorTextStrong_{0x8C, 0x1D, 0x18};
  QColor errorSurface_{0xFD, 0xEC, 0xEC};
  QColor errorBorder_{0xF5, 0xC2, 0xC2};
  QColor success_{0x1F, 0x9D, 0x63};
  QColor statusGranted_{0x1E, 0x8E, 0x3E};
  QColor statusCaution_{0xB2, 0x6A, 0x00};
  QColor warning_{0xF0, 0xA0, 0x20};
  QColor warningText_{0x7A, 0x4B, 0x00};
  QColor warningSurface_{0xFF, 0xF4, 0xE5};
  QColor warningBorder_{0xF6, 0xD7, 0xA7};
  QColor info_{0x4C, 0x6E, 0xF5};
  QColor infoText_{0x36, 0x4F, 0xC7};
  QColor infoSurface_{0xEE, 0xF2, 0xFF};
  QColor notice_{0x1A, 0x73, 0xE8};
  QColor badge_{0xF2, 0x35, 0x3B};
  QColor unread_{0x14, 0x73, 0xE6};
  QColor mention_{0xD4, 0xA1, 0x1E};
  QColor voiceDelegate_{0x44, 0x8A, 0xFF};
  QColor activity_{0x4C, 0xAF, 0x50};
  QColor linkWarning_{0xFF, 0x8F, 0x00};
  QColor cardSecondary_{0x3F, 0x51, 0xB5};
  QColor cardTertiary_{0x7E, 0x57, 0xC2};
  QColor cardSuccess_{0x38, 0x8E, 0x3C};
  QColor cardWarning_{0xF5, 0x7C, 0x00};
  QColor cardRunning_{0xEF, 0x6C, 0x00};
  QColor cardBlue_{0x19, 0x76, 0xD2};

  QColor textPrimary_{0x1F, 0x23, 0x29};
  QColor textBody_{0x3A, 0x41, 0x4B};
  QColor textSecondary_{0x5A, 0x62, 0x70};
  QColor textMuted_{0x66, 0x6D, 0x78};
  QColor textHint_{0x8A, 0x90, 0x99};
  QColor textDisabled_{0xC9, 0xCD, 0xD2};
  QColor textNeutralAction_{0x5F, 0x63, 0x68};

  QColor pageBackground_{0xF5, 0xF6, 0xF8};
  QColor surface_{0xFF, 0xFF, 0xFF};
  QColor surfaceMuted_{0xF5, 0xF6, 0xF8};
  QColor surfaceSunken_{0xEE, 0xF0, 0xF3};
  QColor navigationBackground_{0xFA, 0xFA, 0xFB};
  QColor border_{0xEC, 0xED, 0xEF};
  QColor borderStrong_{0xE3, 0xE5, 0xE8};
  QColor divider_{0xF0, 0xF1, 0xF3};
  QColor handle_{0xD5, 0xD8, 0xDC};
  QColor outline_{0x1F, 0x23, 0x29, 0x33};  // the 20 % outline of the rail and the bar
  // The outline drawn on the navigation background, as one opaque colour: a
  // translucent line of the window's height is blended line by line by the
  // software renderer, across a pool of threads.
  QColor outlineOnNavigation_ = over(outline_, navigationBackground_);
  QColor scrim_{0x00, 0x00, 0x00, 0x8A};  // 54 % black behind dialogs
  QColor scrimLight_{0x00, 0x00, 0x00, 0x66};
  QColor mediaBackground_{0x00, 0x00, 0x00};
  QColor mediaBarrier_{0x00, 0x00, 0x00, 0xEB};      // 92 %
  QColor mediaButton_{0x00, 0x00, 0x00, 0x66};       // 40 %
  QColor mediaScrim_{0x00, 0x00, 0x00, 0x73};        // 45 %
  QColor mediaScrimStrong_{0x00, 0x00, 0x00, 0x8C};  // 55 %
  QColor mediaVideoBox_{0x20, 0x24, 0x2C};
  QColor editorPanel_{0x14, 0x14, 0x14};
  QColor editorTool_{0x22, 0x22, 0x22};
  QColor editorAccent_{0x2D, 0x79, 0xF3};
  QColor onMedia_{0xFF, 0xFF, 0xFF};
  QColor shadow_{0x00, 0x00, 0x00};
  QColor transparent_{0x00, 0x00, 0x00, 0x00};
  QColor checkerLight_{0xF2, 0xF2, 0xF2};
  QColor checkerDark_{0xDC, 0xDC, 0xDC};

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
};

}  // namespace nolu
