pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.AgentChat

// The progress of installing an item of the eggs pond onto an agent: the
// install id, a status badge, the summary, the step, target and error code,
// then the error and the details in boxes.
CardFrame {
    id: card
    objectName: "chat_message_card_egg_install_status"
    toneName: view.tone || "accent"

    Text {
        width: parent.width
        visible: (card.view.installId || "") !== ""
        text: (card.view.installIdLabel || "") + ": " + (card.view.installId || "")
        font.pixelSize: 11.5 * card.textScale
        color: Theme.textSecondary
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
    Rectangle {
        objectName: "chat_message_card_egg_install_status_badge"
        width: badgeText.implicitWidth + 16
        height: badgeText.implicitHeight + 6
        radius: height / 2
        color: Qt.alpha(card.cardColor, 0.16)
        Accessible.role: Accessible.StaticText
        Accessible.name: badgeText.text
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: card.view.badge || ""
            font.pixelSize: 11.5 * card.textScale
            font.weight: Font.Bold
            color: card.cardInk
            textFormat: Text.PlainText
        }
    }
    CardLabel {
        text: card.view.summary || ""
        scale: card.textScale
        size: 14
        font.weight: Font.DemiBold
    }
    Repeater {
        model: card.view.lines || []
        Row {
            required property var modelData
            width: card.width - 2 * card.padding
            spacing: 0
            Text {
                id: fieldName
                text: parent.modelData.label + parent.modelData.separator
                font.pixelSize: 12 * card.textScale
                font.weight: Font.DemiBold
                color: card.cardInk
                textFormat: Text.PlainText
            }
            Text {
                width: parent.width - fieldName.implicitWidth
                text: parent.modelData.value
                font.pixelSize: 12 * card.textScale
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
        }
    }
    CardTitledBlock {
        title: card.view.errorTitle || ""
        body: card.view.error || ""
        scale: card.textScale
        strong: true
        titleColor: Theme.error
        bodyColor: Theme.error
        color: Qt.alpha(Theme.error, 0.08)
        border.color: Qt.alpha(Theme.error, 0.3)
    }
    CardTitledBlock {
        title: card.view.detailsTitle || ""
        body: card.view.details || ""
        scale: card.textScale
        titleColor: card.cardInk
        bodyColor: Theme.textSecondary
        color: Qt.alpha(card.cardColor, 0.08)
        border.color: Qt.alpha(card.cardColor, 0.3)
    }
}
