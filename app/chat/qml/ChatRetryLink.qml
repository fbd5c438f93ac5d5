import QtQuick
import QtQuick.Controls
import Nolu

// The small "retry" pill under a message that failed to send.
AbstractButton {
    id: retry
    property real textScale: 1
    objectName: "chatRetryLink"
    text: I18n.t("common_retry")
    Accessible.name: text
    hoverEnabled: true
    scale: pressed ? 0.94 : 1.0
    Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutBack } }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    contentItem: Text {
        textFormat: Text.PlainText
        text: retry.text
        font.pixelSize: 11 * retry.textScale
        font.weight: Font.DemiBold
        color: Theme.error
        leftPadding: 6
        rightPadding: 6
    }
    background: Rectangle {
        radius: height / 2
        color: Theme.error
        opacity: retry.pressed ? 0.12 : retry.hovered ? 0.06 : 0
        Behavior on opacity { NumberAnimation { duration: 140 } }
    }
}
