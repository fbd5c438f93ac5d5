import QtQuick
import QtQuick.Layouts
import Nolu

// A row of the ledger or the top-ups: what, when, and the amount at its end,
// a thin divider under it.
Item {
    id: row
    property string title: ""
    property string subtitle: ""
    property string amount: ""
    property color amountColor: Theme.textPrimary
    implicitHeight: texts.implicitHeight + 20
    height: implicitHeight
    Accessible.role: Accessible.ListItem
    Accessible.name: row.title + ", " + row.subtitle + ", " + row.amount

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 12
        ColumnLayout {
            id: texts
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: 14
            }
            Text {
                Layout.fillWidth: true
                text: row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textSecondary
                font.pixelSize: 12
            }
        }
        Text {
            objectName: "amount"
            text: row.amount
            textFormat: Text.PlainText
            color: row.amountColor
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }
}
