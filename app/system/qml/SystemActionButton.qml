import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// An action of the connector status tab: full width, 44 high, filled, its
// icon replaced by a spinner while the tab is busy (one running action
// waits every action of the tab).
AppButton {
    id: button
    property string iconAsset: ""
    implicitHeight: 44
    font.pixelSize: Theme.fontBodyMedium
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    ringed: false
    background: Rectangle {
        implicitHeight: 44
        radius: 10
        color: !button.available ? Theme.accentDisabled : (button.down ? Theme.accentPressed : Theme.accentFill)
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: Theme.transparent
            border.width: 2
            border.color: Theme.accentPressed
            visible: button.keyboardFocused
        }
    }
    contentItem: Item {
        implicitHeight: 20
        Row {
            anchors.centerIn: parent
            spacing: 8
            Item {
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                TintedSvgIcon {
                    anchors.fill: parent
                    visible: !button.waiting && !button.busy
                    asset: button.iconAsset
                    color: Theme.onAccentFill
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    visible: button.waiting || button.busy
                    running: visible
                    Material.accent: Theme.onAccentFill
                    Accessible.name: I18n.t("common_loading")
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, button.width - 60)
                text: button.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.onAccentFill
                font: button.font
                Accessible.ignored: true
            }
        }
    }
}
