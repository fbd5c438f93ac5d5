import QtQuick
import QtQuick.Controls
import Nolu.AgentChat

// An agent's progress: its label, the percent and a bar (running without
// end while no percent is known); green once at 100 %.
CardFrame {
    id: card
    objectName: "chat_message_card_progress"
    toneName: view.tone || "accent"
    Accessible.role: Accessible.ProgressBar
    Accessible.name: (view.label || "") + (view.percentText ? " " + view.percentText : "")

    Item {
        width: parent.width
        height: Math.max(label.implicitHeight, percent.implicitHeight)
        CardLabel {
            id: label
            width: parent.width - (percent.visible ? percent.implicitWidth + 8 : 0)
            text: card.view.label || ""
            scale: card.textScale
            font.weight: Font.DemiBold
        }
        Text {
            id: percent
            objectName: "chat_message_card_progress_percent"
            anchors.right: parent.right
            visible: text !== ""
            text: card.view.percentText || ""
            font.pixelSize: 12 * card.textScale
            font.weight: Font.Bold
            color: card.cardInk
            textFormat: Text.PlainText
        }
    }
    ProgressBar {
        id: bar
        objectName: "chat_message_card_progress_bar"
        width: parent.width
        height: 6
        from: 0
        to: 1
        value: card.view.fraction >= 0 ? card.view.fraction : 0
        indeterminate: !(card.view.fraction >= 0)
        Accessible.ignored: true
        background: Rectangle {
            implicitHeight: 6
            radius: 3
            color: Qt.alpha(card.cardColor, 0.14)
        }
        contentItem: Item {
            implicitHeight: 6
            clip: true
            Rectangle {
                visible: !bar.indeterminate
                width: parent.width * bar.visualPosition
                height: parent.height
                radius: 3
                color: card.cardColor
            }
            Rectangle {
                visible: bar.indeterminate
                width: bar.width * 0.3
                height: parent.height
                radius: 3
                color: card.cardColor
                XAnimator on x {
                    running: bar.indeterminate && bar.visible
                    from: -bar.width * 0.3
                    to: bar.width
                    duration: 1200
                    loops: Animation.Infinite
                }
            }
        }
    }
}
