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
    radius: Theme.radiusXLarge
    color: Theme.surface
    border.color: Theme.borderStrong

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
                radius: Theme.radiusLarge
                color: Theme.errorSurface
                Label { textFormat: Text.PlainText; anchors.centerIn: parent; text: card.number; font.weight: Font.Bold; color: Theme.accent; font.pixelSize: Theme.fontBodySmall }
            }
            Label {
                textFormat: Text.PlainText
                width: parent.width - 34
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t(card.section.titleKey || "")
                font.weight: Font.Bold
                font.pixelSize: Theme.fontTitleMedium
                color: Theme.textPrimary
                wrapMode: Text.Wrap
            }
        }
        Repeater {
            model: card.section.paragraphKeys || []
            delegate: Label {
                textFormat: Text.PlainText
                required property string modelData
                width: body.width
                text: I18n.t(modelData)
                font.pixelSize: Theme.fontBodyLarge
                lineHeight: 1.3
                color: Theme.textBody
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
                Rectangle { width: 5; height: 5; radius: 2.5; color: Theme.textMuted; y: 8 }
                Label {
                    textFormat: Text.PlainText
                    width: bullet.width - 13
                    text: I18n.t(bullet.modelData)
                    font.pixelSize: Theme.fontBodyLarge
                    color: Theme.textBody
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
