import QtQuick
import QtQuick.Controls
import Nolu

// The filled main button of the agent pages, drawn with a plain background
// (the style's raised button needs shader effects that some renderers lack);
// a small ring replaces the label while busy.
AppButton {
    id: button
    property string iconAsset: ""
    implicitHeight: 44
    font.pixelSize: Theme.fontBodyLarge
    font.capitalization: Font.MixedCase
    Accessible.name: text
    // Its ring is drawn around the fill.
    ringed: false
    background: Rectangle {
        implicitHeight: 44
        radius: Theme.radiusMedium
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
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        Row {
            anchors.centerIn: parent
            spacing: 8
            visible: !button.busy
            TintedSvgIcon {
                visible: button.iconAsset !== ""
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                asset: button.iconAsset
                color: Theme.onAccentFill
            }
            Text {
                textFormat: Text.PlainText
                Accessible.ignored: true
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                color: Theme.onAccentFill
                font: button.font
                elide: Text.ElideRight
            }
        }
        BusyIndicatorRing {
            anchors.centerIn: parent
            width: 24
            height: 24
            scale: 24 / 36
            visible: button.busy
            color: Theme.onAccentFill
        }
    }
}
