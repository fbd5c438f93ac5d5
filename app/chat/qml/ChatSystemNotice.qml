import QtQuick
import Nolu

// A system notice in the chat: a centred pill of muted text.
Rectangle {
    id: notice
    property string text
    property real textScale: 1.0
    property real maxWidth: 400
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
