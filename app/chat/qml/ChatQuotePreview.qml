pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Chat

// The preview of the message a bubble quotes: a bar beside up to two lines
// of its text, or "Loading" while the store is read.
Row {
    id: preview
    objectName: "chatQuotePreview"
    required property ChatMarkdownMessage host
    readonly property ChatCtrl chat: host.ctrl
    readonly property string messageId: host.quotedMessageId
    // The known text first: with only the id the preview would read the
    // store.
    readonly property string knownText: host.quotedText
    readonly property real textScale: host.textScale
    readonly property bool shown: quoted.previewText !== "" || quoted.loading
    width: parent.width
    visible: shown
    spacing: 6

    ChatQuotedMessage {
        id: quoted
        chat: preview.chat
        knownText: preview.knownText
        messageId: preview.messageId
    }
    Rectangle { width: 3; height: quote.height; color: Theme.borderStrong; radius: 1 }
    Text {
        id: quote
        objectName: "chatQuoteText"
        width: preview.width - 9
        text: !preview.shown ? "" : quoted.previewText !== "" ? quoted.previewText : I18n.t("common_loading")
        font.pixelSize: 12 * preview.textScale
        color: Theme.textSecondary
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
}
