import QtQuick
import Nolu

// An icon with a small red count pill at its top right; hidden below 1,
// "99+" from 100.
Item {
    id: badge
    property int count: 0
    default property alias content: holder.data
    readonly property string text: CoreViews.countBadgeText(count)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
    }

    // Made only while there is a count: an icon without one (most of them)
    // lays out no text.
    Loader {
        id: pill
        active: badge.text !== ""
        x: parent.width - width / 2 - 2
        y: -height / 2 + 3
        sourceComponent: Rectangle {
            id: pillBox
            property string text
            objectName: "countPill"
            height: 16
            width: Math.max(height, label.implicitWidth + 8)
            radius: height / 2
            color: Theme.badge
            border.color: Theme.surface
            border.width: 1.5

            // Read out by the control that carries the badge.
            Text {
                id: label
                textFormat: Text.PlainText
                Accessible.ignored: true
                anchors.centerIn: parent
                text: pillBox.text
                color: Theme.onAccent
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Bold
            }
        }
    }
    Binding { target: pill.item; property: "text"; value: badge.text; when: pill.item !== null }
}
