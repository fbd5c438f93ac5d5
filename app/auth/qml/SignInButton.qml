import QtQuick
import QtQuick.Controls.Material
import Nolu

// The filled main button of the sign-in pages; a small ring replaces the
// label while busy.
AppButton {
    id: button
    implicitHeight: 48
    highlighted: true
    Material.accent: Theme.accent
    font.pixelSize: Theme.fontBodyLarge
    Accessible.name: text
    ringed: false
    background: Rectangle {
        implicitHeight: 48
        radius: Theme.radiusMedium
        color: !button.available ? Theme.accentDisabled : (button.down ? Theme.accentPressed : Theme.accentFill)
        // Reached by the keyboard: a ring around the filled button.
        Rectangle {
            objectName: "signInButtonFocusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: Theme.transparent
            border.width: 2
            border.color: Theme.accentPressed
            visible: button.keyboardFocused
        }
    }
    contentItem: Label {
        textFormat: Text.PlainText
        text: button.busy ? "" : button.text
        color: Theme.onAccentFill
        font: button.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        BusyIndicator {
            anchors.centerIn: parent
            width: 24
            height: 24
            visible: button.busy
            running: button.busy
            Material.accent: Theme.onAccentFill
        }
    }
}
