pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// The runs of a tool group, numbered from 1, each summary on at most two
// lines.
Column {
    id: list
    property var steps: []
    property real scale: 1.0
    width: parent ? parent.width : implicitWidth
    spacing: 5
    Repeater {
        model: list.steps
        Row {
            required property int index
            required property var modelData
            width: list.width
            Text {
                width: 30
                text: (parent.index + 1) + "."
                font.pixelSize: 10 * list.scale
                font.weight: Font.Bold
                color: Qt.alpha(Theme.textPrimary, 0.45)
                textFormat: Text.PlainText
            }
            Text {
                width: parent.width - 30
                text: parent.modelData
                font.pixelSize: 11 * list.scale
                color: Qt.alpha(Theme.textPrimary, 0.78)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
    }
}
