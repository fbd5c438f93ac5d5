import QtQuick
import QtQuick.Controls
import Nolu

// A card's button: filled in the card's colour, or outlined; Tab reaches it
// when the card's row allows, Space and Enter press it. A spinner stands in
// for its icon while the card waits.
Button {
    id: button
    property color tone: Theme.accent
    property bool filled: true
    property bool busy: false
    property string iconAsset
    property real scale: 1.0
    property bool compact: false
    activeFocusOnTab: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    hoverEnabled: true
    padding: compact ? 6 : 8
    leftPadding: compact ? 10 : 14
    rightPadding: leftPadding
    font.pixelSize: 13 * scale
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    readonly property color toneInk: Theme.toneInk(tone, Theme.pageBackground)
    // Outlined, the label is the tone's ink; filled, white (or dark on the
    // dark theme's lighter tones).
    readonly property color ink: !filled ? toneInk : Qt.colorEqual(tone, Theme.error) ? Theme.onAccent : Theme.onAccentFill
    // Filled, the face is the accent's or the error's shade for fills, or
    // the tone's ink: labels read on each.
    readonly property color face: Qt.colorEqual(tone, Theme.accent) ? Theme.accentFill
                                  : Qt.colorEqual(tone, Theme.error) ? Theme.dangerFill : toneInk

    FocusRing { radius: height / 2 + 2 }
    contentItem: Row {
        spacing: 6
        BusyIndicatorRing {
            visible: button.busy
            width: 16 * button.scale
            height: width
            scale: width / 36
            transformOrigin: Item.TopLeft
            color: button.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        TintedSvgIcon {
            visible: !button.busy && button.iconAsset !== ""
            width: 16 * button.scale
            height: width
            asset: button.iconAsset
            color: button.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            font: button.font
            color: button.ink
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        implicitHeight: (button.compact ? 28 : 34) * button.scale
        radius: height / 2
        opacity: button.enabled ? 1.0 : 0.45
        color: button.filled ? (button.down ? Qt.darker(button.face, 1.15) : button.face)
                             : (button.hovered ? Qt.alpha(button.tone, 0.08) : Theme.transparent)
        border.width: button.filled ? 0 : 1
        border.color: button.tone
    }
}
