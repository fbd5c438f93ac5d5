import QtQuick
import QtQuick.Controls
import Nolu

// A webhook's usage document, selectable, in a monospace font.
ScrollView {
    id: view
    objectName: "webhookHelpContent"
    Accessible.name: I18n.t("chat_webhook_help_title")
    // Its bars are read out with the field they scroll.
    ScrollBar.vertical.Accessible.name: I18n.t("a11y_scroll_vertical").arg(I18n.t("chat_webhook_help_title"))
    ScrollBar.horizontal.Accessible.name: I18n.t("a11y_scroll_horizontal").arg(I18n.t("chat_webhook_help_title"))
    property string document: ""
    property int dialogId: -1
    implicitWidth: 560
    implicitHeight: Math.min(420, help.implicitHeight + 8)
    TextArea {
        id: help
        objectName: "webhookHelpText"
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        text: view.document
        font.family: "monospace"
        font.pixelSize: Theme.fontBodySmall
        Accessible.name: I18n.t("chat_webhook_help_title")
        Accessible.description: view.document
    }
}
