import QtQuick
import QtQuick.Layouts
import Nolu

// A card row of the gateway's settings: a title, a subtitle under it and
// the controls given as children at its end.
Rectangle {
    id: card
    property string title: ""
    property string subtitle: ""
    default property alias trailing: trailingRow.data
    height: Math.max(texts.implicitHeight, trailingRow.implicitHeight) + 24
    radius: 10
    color: Theme.surface
    border.color: Theme.border
    border.width: 1
    Accessible.role: Accessible.Grouping
    Accessible.name: card.title

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 8
        spacing: 8
        ColumnLayout {
            id: texts
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: card.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textSecondary
                font.pixelSize: 12
            }
        }
        Row {
            id: trailingRow
            spacing: 4
        }
    }
}
