import QtQuick
import QtQuick.Controls
import Nolu

// A short notice at the foot of a page or sheet, gone after 4 s.
Popup {
    id: snack
    objectName: "auditSnackBar"
    property string text: ""
    function show(message) {
        snack.text = message
        open()
        timer.restart()
    }
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => snack.text)
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - Theme.spacingLarge : 0
    width: Math.min(parent ? parent.width - 2 * Theme.spacingLarge : 360, 560)
    padding: Theme.spacingMedium
    background: Rectangle {
        radius: Theme.radiusMedium
        color: Theme.textPrimary
    }
    contentItem: Text {
        text: snack.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
        color: Theme.surface
        font.pixelSize: Theme.fontBodyMedium
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    Timer { id: timer; interval: 4000; onTriggered: snack.close() }
}
