import QtQuick
import QtQuick.Controls.Material
import Nolu

// A filled button of the contacts pages (the style's own fill is not drawn
// by the software renderer): the fill colour, pressed and disabled shades,
// an optional icon, a spinner in place of the label while busy, and a ring
// when reached by the keyboard.
AppButton {
    id: button
    property string iconAsset: ""
    property color fill: Theme.accentFill
    property color fillPressed: Theme.accentPressed
    // White, or the dark label on the dark theme's accent.
    readonly property color ink: Qt.colorEqual(fill, Theme.accentFill) ? Theme.onAccentFill : Theme.onAccent
    implicitHeight: 44
    font.pixelSize: Theme.fontBodyMedium
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    ringed: false
    background: Rectangle {
        implicitHeight: button.implicitHeight
        implicitWidth: 68
        radius: Theme.radiusMedium
        color: !button.available ? Theme.accentDisabled : (button.down ? button.fillPressed : button.fill)
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: Theme.transparent
            border.width: 2
            border.color: button.fillPressed
            visible: button.keyboardFocused
        }
    }
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        opacity: button.busy ? 0 : 1
        leftPadding: button.iconAsset !== "" ? 22 : 0
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.ink
        font: button.font
        elide: Text.ElideRight
        Accessible.ignored: true
        TintedSvgIcon {
            visible: button.iconAsset !== ""
            x: Math.max(0, (parent.width - parent.contentWidth - parent.leftPadding) / 2)
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            asset: button.iconAsset
            color: button.ink
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: 20
            height: 20
            visible: button.busy
            running: visible
            Material.accent: button.ink
            Accessible.name: I18n.t("common_loading")
        }
    }
}
