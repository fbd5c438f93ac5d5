import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// The text button of app dialogs: the error red when destructive, larger
// targets (at least 64 x 48) on compact windows.
AppButton {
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
}
