import QtQuick
import Nolu

// Below the last message: what the chat's agent or peer is doing now.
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
        x: Theme.spacingMedium
        y: 4
        width: activityText.implicitWidth + 20
        height: activityText.implicitHeight + 8
        radius: height / 2
        color: Theme.surfaceMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: footer.text
        Text {
            id: activityText
            anchors.centerIn: parent
            text: footer.text
            font.pixelSize: 12
            color: Theme.activity
            textFormat: Text.PlainText
        }
    }
}
