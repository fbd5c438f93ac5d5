pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu

// What the chat knows of a website visitor: site, name, e-mail and the last
// page, each selectable; a note when nothing is known.
AppPopup {
    id: dialog
    objectName: "chat_visitor_info_dialog"
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("chat_visitor_info_title"))
    property var rows: []

    function openWith(r) {
        dialog.rows = r
        open()
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(360, (parent ? parent.width : 360) - 32)
    padding: Theme.spacingLarge
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: closeButton.forceActiveFocus(Qt.TabFocusReason)
    background: Rectangle { color: Theme.surface; radius: Theme.radiusLarge }

    ColumnLayout {
        width: parent.width
        spacing: Theme.spacingSmall
        Accessible.role: Accessible.Dialog
        Accessible.name: I18n.t("chat_visitor_info_title")
        Text {
            Layout.fillWidth: true
            text: I18n.t("chat_visitor_info_title")
            font.pixelSize: Theme.fontTitleMedium
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            textFormat: Text.PlainText
        }
        Text {
            visible: dialog.rows.length === 0
            Layout.fillWidth: true
            text: I18n.t("chat_visitor_info_empty")
            color: Theme.textMuted
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
        }
        Repeater {
            model: dialog.rows
            delegate: ColumnLayout {
                id: field
                required property var modelData
                Layout.fillWidth: true
                spacing: 0
                Text {
                    text: field.modelData.label
                    font.pixelSize: Theme.fontCaption
                    color: Theme.textMuted
                    textFormat: Text.PlainText
                }
                TextEdit {
                    Layout.fillWidth: true
                    text: field.modelData.value
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: Theme.textPrimary
                    textFormat: TextEdit.PlainText
                    Accessible.name: field.modelData.label
                }
            }
        }
        DialogButton {
            id: closeButton
            Layout.alignment: Qt.AlignRight
            text: I18n.t("common_close")
            onClicked: dialog.close()
        }
    }
}
