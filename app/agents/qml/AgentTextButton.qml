import QtQuick
import QtQuick.Controls
import Nolu

// A text button of the agent pages (a title bar's save, a card's ban); a
// small ring replaces the label while busy, and Enter presses it as Space does.
AppButton {
    id: button
    property string iconAsset: ""
    property color tint: Theme.accent
    flat: true
    font.pixelSize: Theme.fontBodyMedium
    font.capitalization: Font.MixedCase
    font.weight: Font.DemiBold
    Accessible.name: text
    ringed: false
    contentItem: Item {
        implicitWidth: Math.max(children[0].implicitWidth, 16)
        implicitHeight: Math.max(children[0].implicitHeight, 16)
        Row {
            anchors.centerIn: parent
            spacing: 6
            visible: !button.busy
            TintedSvgIcon {
                visible: button.iconAsset !== ""
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                asset: button.iconAsset
                color: button.available ? button.tint : Theme.textDisabled
            }
            Text {
                textFormat: Text.PlainText
                Accessible.ignored: true
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                color: button.available ? button.tint : Theme.textDisabled
                font: button.font
            }
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: 20
            height: 20
            running: button.busy
            visible: button.busy
            Accessible.ignored: true
        }
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: Theme.radiusSmall
        color: Theme.transparent
        border.width: 2
        border.color: Theme.accent
        visible: button.keyboardFocused
    }
}
