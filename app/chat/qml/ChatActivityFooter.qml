import QtQuick
import Nolu

// Below the last message: what the chat's agent or peer is doing now, in a
// pill on the surface colour, centred under the messages.
Item {
    id: footer
    readonly property var view: ListView.view
    readonly property string text: view && view.ctrl ? view.ctrl.activityText : ""
    width: view ? view.width : 0
    height: activity.visible ? activity.height + 8 : 8

    Rectangle {
        id: activity
        objectName: "session_activity_indicator"
        visible: footer.text !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: 4
        width: Math.min(activityText.implicitWidth + 24, footer.width * 0.8, footer.width - 16)
        height: activityText.height + 20
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Qt.alpha(Theme.border, 0.7)
        Accessible.role: Accessible.StaticText
        Accessible.name: footer.text
        Text {
            id: activityText
            x: 12
            y: 10
            width: activity.width - 24
            text: footer.text
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Qt.alpha(Theme.textPrimary, 0.76)
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }
}
