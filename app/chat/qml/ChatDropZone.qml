import QtQuick
import Nolu

// Files dragged over the chat page: a hint covers the page while they hover
// and a drop hands the local files to the attachments.
DropArea {
    id: zone
    objectName: "chat_drop_zone"
    property var attachments: null
    keys: ["text/uri-list"]

    onEntered: drag => {
        if (!drag.hasUrls) {
            drag.accepted = false;
            return;
        }
        drag.accept(Qt.CopyAction);
        if (zone.attachments) zone.attachments.dragHovering = true;
    }
    onExited: if (zone.attachments) zone.attachments.dragHovering = false
    onDropped: drop => {
        if (!zone.attachments || !drop.hasUrls) return;
        drop.accept(Qt.CopyAction);
        zone.attachments.handleDroppedUrls(drop.urls);
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 8
        visible: zone.attachments !== null && zone.attachments.dragHovering
        radius: Theme.radiusMedium
        color: Theme.accentSurface
        opacity: 0.9
        border.color: Theme.accent
        border.width: 2
        Text {
            anchors.centerIn: parent
            text: I18n.t("chat_attachment_drop_hint")
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: Theme.accent
        }
    }
}
