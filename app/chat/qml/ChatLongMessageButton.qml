import QtQuick
import QtQuick.Controls
import Nolu

// Under a text cut for its length: opens the whole text.
Button {
    property string messageId
    objectName: "chat_long_message_open_" + messageId
    flat: true
    text: I18n.t("common_expand")
    Accessible.name: I18n.t("common_expand")
}
