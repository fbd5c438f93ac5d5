import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat

// Under a text cut for its length: a small icon and "expand", opening the
// whole text.
AbstractButton {
    id: button
    required property ChatMarkdownMessage host
    readonly property string messageId: host.messageId
    readonly property real textScale: host.textScale
    onClicked: host.expandRequested(host.bodyState.fullText)
    objectName: "chat_long_message_open_" + messageId
    text: I18n.t("common_expand")
    Accessible.role: Accessible.Button
    Accessible.name: text
    focusPolicy: Qt.StrongFocus
    // Enter opens it as well as Space, as the app's other buttons.
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    hoverEnabled: true
    padding: 4
    leftPadding: 6
    rightPadding: 8
    HoverHandler { cursorShape: Qt.PointingHandCursor }

    contentItem: Row {
        spacing: 6
        TintedSvgIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 14 * button.textScale
            height: width
            asset: "assets/icons/expand.svg"
            color: Theme.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            font.pixelSize: 13 * button.textScale
            font.weight: Font.DemiBold
            color: Theme.accent
        }
    }
    background: Rectangle {
        radius: 6
        color: button.pressed ? Qt.alpha(Theme.accent, 0.14) : button.hovered ? Qt.alpha(Theme.accent, 0.07) : Theme.transparent
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
}
