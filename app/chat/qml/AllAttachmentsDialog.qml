import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// Every attachment of a message, in a grid that is not cut at nine.
AppPopup {
    id: dialog
    objectName: "chatAllAttachmentsDialog"
    // Screen readers announce the popup by this name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("chat_all_attachments"))
    // The message's tiles, as its row computed them.
    property var tiles: []
    signal openFile(string mediaUrl, string name, string contentType)

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    width: Math.min(560, (parent ? parent.width : 560) - 24)
    height: Math.min(720, (parent ? parent.height : 720) - 24)
    padding: 0
    background: Rectangle { radius: Theme.radiusLarge; color: Theme.surface }

    ColumnLayout {
        anchors.fill: parent
        Accessible.role: Accessible.Dialog
        Accessible.name: I18n.t("chat_all_attachments")
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.spacingMedium
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: I18n.t("chat_all_attachments")
                font.pixelSize: Theme.fontTitleMedium
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            AppToolButton {
                id: closeButton
                objectName: "chatAllAttachmentsClose"
                Accessible.name: I18n.t("chat_close_attachments")
                ToolTip.text: I18n.t("chat_close_attachments")
                ToolTip.visible: hovered
                onClicked: dialog.close()
                contentItem: TintedSvgIcon { asset: "assets/icons/close.svg"; width: 20; height: 20; color: Theme.textPrimary }
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.divider }
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentHeight: allGrid.height + 2 * Theme.spacingMedium
            ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("chat_all_attachments") }
            MessageAttachmentGrid {
                id: allGrid
                x: Theme.spacingMedium
                y: Theme.spacingMedium
                width: parent.width - 2 * Theme.spacingMedium
                tiles: dialog.tiles
                collapse: false
                onOpenFile: (mediaUrl, name, contentType) => dialog.openFile(mediaUrl, name, contentType)
                // The viewer opens over the window, not under this popup.
                onMediaOpening: dialog.close()
            }
        }
    }
}
