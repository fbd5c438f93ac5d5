import QtQuick
import Nolu

// Above the first message: "loading earlier messages" while a page loads,
// "the beginning of the conversation" once there is none left.
Item {
    id: history
    objectName: "chatHistoryHeader"
    readonly property var view: ListView.view
    readonly property var rows: view ? view.rows : null
    readonly property bool shown: rows !== null && rows.historyHeaderVisible
    width: view ? view.width : 0
    height: 28
    opacity: shown ? 1 : 0
    enabled: shown
    Behavior on opacity { NumberAnimation { duration: 120 } }
    Accessible.role: Accessible.StaticText
    Accessible.name: shown ? label.text : ""

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(historyRow.implicitWidth + 20, history.width - 24)
        height: historyRow.implicitHeight + 6
        radius: height / 2
        color: Theme.surfaceMuted
        Row {
            id: historyRow
            anchors.centerIn: parent
            spacing: 6
            BusyIndicatorRing {
                visible: history.rows !== null && history.rows.loadingOlder
                width: 12
                height: 12
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                text: history.rows ? history.rows.historyHeaderText : ""
                font.pixelSize: 11 * (history.view ? history.view.textScale : 1)
                font.weight: Font.Medium
                color: Theme.textSecondary
                maximumLineCount: 2
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
    }
}
