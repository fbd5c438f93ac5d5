import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// The text button of app dialogs: the error red when destructive, larger
// targets (at least 64 x 48) on compact windows.
Button {
    id: button
    property bool compact: false
    property bool destructive: false
    // The quiet action (cancel) in a neutral colour instead of the accent.
    property bool neutral: false
    flat: true
    Accessible.name: text
    // Dialog labels are one pixel smaller than on pages.
    font.pixelSize: Theme.fontBodyMedium
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase
    Material.foreground: destructive ? Theme.error
                         : neutral ? Theme.textNeutralAction : Theme.accent
    implicitWidth: Math.max(compact ? 64 : 0, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(compact ? 48 : 0, implicitContentHeight + topPadding + bottomPadding + 8)
    // Return on the focused button runs it (unhandled, it would reach the
    // dialog's Enter shortcut, which confirms).
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    // The style's own focus tint is too faint to find the keyboard by.
    // Drawn on the face's edge: dialog content clips at its sides.
    FocusRing {
        anchors.fill: button.background
        anchors.margins: 0
        visible: button.visualFocus
    }
}
