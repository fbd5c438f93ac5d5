pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// An outcome of an approval (its resolution, or the run of its command) in
// the tone of its status: a title and lines (a decision in bold, a warning
// in the error colour, details selectable).
Rectangle {
    id: panel
    // The family of the ordinary texts, for the bodies that are not code.
    readonly property string plainFamily: plainProbe.font.family
    property var outcome: ({})
    property CardFrame frame: null
    readonly property color tone: frame ? frame.toneColor(outcome.tone || "accent") : Theme.accent
    readonly property real scale: frame ? frame.textScale : 1.0
    width: parent ? parent.width : implicitWidth
    visible: (outcome.title || "") !== ""
    implicitHeight: column.implicitHeight + 16
    height: visible ? implicitHeight : 0
    radius: Theme.radiusSmall
    color: Qt.alpha(tone, 0.10)
    border.width: 1
    border.color: Qt.alpha(tone, 0.3)
    Column {
        id: column
        x: 8
        y: 8
        width: panel.width - 16
        spacing: 4
        CardLabel {
            text: panel.outcome.title || ""
            scale: panel.scale
            size: 12
            font.weight: Font.Bold
            color: Theme.toneInk(panel.tone, Theme.pageBackground)
        }
        Repeater {
            model: panel.outcome.lines || []
            TextEdit {
                required property var modelData
                width: column.width
                text: modelData.text
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: 12.5 * panel.scale
                font.weight: modelData.style === "strong" || modelData.style === "warning" ? Font.DemiBold : Font.Normal
                font.family: modelData.style === "detail" ? "monospace" : panel.plainFamily
                color: modelData.style === "warning" ? Theme.error : Theme.textPrimary
                selectionColor: Qt.alpha(Theme.accent, 0.3)
                textFormat: TextEdit.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
    Text {
        id: plainProbe
        visible: false
        textFormat: Text.PlainText
    }
}
