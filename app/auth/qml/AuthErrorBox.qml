import QtQuick
import QtQuick.Controls.Material
import Nolu

// The inline error panel of the sign-in pages; empty while there is no error.
Rectangle {
    id: box
    property string text: ""
    readonly property bool shown: text.trim() !== ""
    visible: shown
    // Announced when it appears; the text below is its name.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: box.text
    implicitHeight: shown ? message.implicitHeight + 20 : 0
    radius: Theme.radiusMedium
    color: Theme.errorSurface
    border.color: Theme.errorBorder

    Row {
        x: 12
        y: 10
        width: box.width - 24
        spacing: 8
        TintedSvgIcon {
            id: mark
            width: 16
            height: 16
            asset: "assets/icons/warning.svg"
            color: Theme.error
        }
        Label {
            id: message
            textFormat: Text.PlainText
            objectName: "authErrorText"
            Accessible.ignored: true
            width: parent.width - mark.width - 8
            text: box.text
            wrapMode: Text.Wrap
            color: Theme.errorText
            font.pixelSize: Theme.fontBodyMedium
        }
    }
}
