import QtQuick
import Nolu

// Below the last message: what the chat's agent or peer is doing now, in a
// pill on the surface colour, centred under the messages, the green typing
// dots before the text.
Item {
    id: footer
    readonly property var view: ListView.view
    readonly property string text: view && view.ctrl ? view.ctrl.activityText : ""
    width: view ? view.width : 0
    height: activity.visible ? activity.height + 8 : 8

    SoftShadow {
        box: activity
        visible: activity.visible
        radius: activity.radius
        color: Qt.alpha(Theme.shadow, 0.05)
        offsetY: 1
        blur: 2
    }
    Rectangle {
        id: activity
        objectName: "session_activity_indicator"
        visible: footer.text !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: 4
        width: Math.min(dots.width + 10 + activityText.implicitWidth + 24, footer.width * 0.8, footer.width - 16)
        height: Math.max(activityText.height, dots.height) + 20
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Qt.alpha(Theme.border, 0.7)
        Accessible.role: Accessible.StaticText
        Accessible.name: footer.text
        TypingDotsIndicator {
            id: dots
            objectName: "session_activity_dots"
            x: 12
            // Level with the first line of the text.
            y: 10 + Math.max(0, (activityText.contentHeight / Math.max(1, activityText.lineCount) - height) / 2)
            color: Theme.agentBusy
            visible: activity.visible
        }
        Text {
            id: activityText
            x: dots.x + dots.width + 10
            y: 10
            width: activity.width - 24 - dots.width - 10
            text: footer.text
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Qt.alpha(Theme.textPrimary, 0.76)
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }
}
