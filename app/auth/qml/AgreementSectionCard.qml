pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Nolu

// One numbered section of an agreement: heading, paragraphs, bullets.
Rectangle {
    id: card
    property int number: 1
    property var section: ({})
    implicitHeight: body.implicitHeight + 32
    radius: 14
    color: "#FFFFFF"
    border.color: "#E3E5E8"

    Column {
        id: body
        x: 16
        y: 16
        width: card.width - 32
        spacing: 8
        Row {
            spacing: 10
            width: parent.width
            Rectangle {
                width: 24
                height: 24
                radius: 12
                color: "#FDECEC"
                Label { anchors.centerIn: parent; text: card.number; font.weight: Font.Bold; color: "#E63946"; font.pixelSize: 12 }
            }
            Label {
                width: parent.width - 34
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t(card.section.titleKey || "")
                font.weight: Font.Bold
                font.pixelSize: 15
                color: "#1F2329"
                wrapMode: Text.Wrap
            }
        }
        Repeater {
            model: card.section.paragraphKeys || []
            delegate: Label {
                required property string modelData
                width: body.width
                text: I18n.t(modelData)
                font.pixelSize: 14
                lineHeight: 1.3
                color: "#3A414B"
                wrapMode: Text.Wrap
            }
        }
        Repeater {
            model: card.section.bulletKeys || []
            delegate: Row {
                id: bullet
                required property string modelData
                spacing: 8
                width: body.width
                Rectangle { width: 5; height: 5; radius: 2.5; color: "#8A9099"; y: 8 }
                Label {
                    width: bullet.width - 13
                    text: I18n.t(bullet.modelData)
                    font.pixelSize: 14
                    color: "#3A414B"
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
