import QtQuick
import QtQuick.Controls
import Nolu

// The image editor's text prompt: a multi-line field (up to three lines
// shown) with cancel and confirm; confirm closes with the text.
FocusScope {
    id: root
    objectName: "chat_image_editor_text_dialog"
    property int dialogId: -1
    property string title
    implicitWidth: 360
    implicitHeight: column.implicitHeight
    focus: true

    // The field takes the keyboard once the prompt shows: the focus scopes
    // on its way (the dialog's card, the scroll view) do not pass it on, and
    // the keys went to the editor under the prompt.
    function takeKeyboard() { if (visible && !field.activeFocus) field.forceActiveFocus() }
    onVisibleChanged: takeKeyboard()
    // Once the dialog's layer has taken the keys on its first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: root.takeKeyboard()
    }

    function confirm() {
        CoreViews.dialogs.close(root.dialogId, field.text.trim());
    }

    Column {
        id: column
        width: parent.width
        spacing: 12
        Text {
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleMedium
            font.weight: Font.DemiBold
        }
        ScrollView {
            Accessible.name: I18n.t("chat_image_editor_text_dialog_hint")
            // Its bars are read out with the field they scroll.
            ScrollBar.vertical.Accessible.name: I18n.t("a11y_scroll_vertical").arg(I18n.t("chat_image_editor_text_dialog_hint"))
            ScrollBar.horizontal.Accessible.name: I18n.t("a11y_scroll_horizontal").arg(I18n.t("chat_image_editor_text_dialog_hint"))
            width: parent.width
            height: Math.min(field.implicitHeight, 3 * 20 + field.topPadding + field.bottomPadding)
            TextArea {
                id: field
                objectName: "chat_image_editor_text_field"
                focus: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                placeholderText: I18n.t("chat_image_editor_text_dialog_hint")
                Accessible.name: I18n.t("chat_image_editor_text_dialog_hint")
                Keys.onPressed: event => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & Qt.ControlModifier)) {
                        root.confirm();
                        event.accepted = true;
                    }
                }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "chat_image_editor_text_cancel"
                text: I18n.t("common_cancel")
                neutral: true
                onClicked: CoreViews.dialogs.dismiss(root.dialogId)
            }
            DialogButton {
                objectName: "chat_image_editor_text_confirm"
                text: I18n.t("common_confirm")
                highlighted: true
                onClicked: root.confirm()
            }
        }
    }
}
