import QtQuick
import Nolu
import Nolu.Chat

// A system notice in the chat: a centred pill of muted text. Kept by its
// row once made, and hidden while the row shows a message.
Rectangle {
    id: notice
    required property ChatMessageRow host
    readonly property string text: host.kind === "system" ? host.text : ""
    readonly property real textScale: host.textScale
    readonly property real maxWidth: host.listWidth * 0.82
    visible: host.kind === "system"
    anchors.horizontalCenter: parent.horizontalCenter
    y: 4
    width: Math.min(noticeText.implicitWidth + 24, maxWidth)
    height: noticeText.implicitHeight + 8
    radius: height / 2
    color: Theme.surfaceMuted
    Text {
        id: noticeText
        anchors.centerIn: parent
        width: parent.width - 24
        horizontalAlignment: Text.AlignHCenter
        text: notice.text
        font.pixelSize: 12 * notice.textScale
        font.weight: Font.Medium
        color: Theme.textSecondary
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
}
