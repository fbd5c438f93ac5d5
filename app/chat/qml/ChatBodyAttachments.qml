import QtQuick
import Nolu.Chat

// A bubble's attachments under its text; a tap on "+N" opens the dialog
// that lists them all, made on first use (a dialog per bubble would slow
// scrolling).
MessageAttachmentGrid {
    id: grid
    required property ChatMarkdownMessage host
    visible: host.hasAttachments
    width: parent.width
    availableWidth: host.maxWidth - 2 * host.pad
    tiles: host.attachments
    collapse: true
    onOpenFile: (mediaUrl, name, contentType) => { if (grid.host.ctrl) grid.host.ctrl.openAttachment(mediaUrl, name, contentType) }
    onShowAll: {
        if (allAttachments.status !== Loader.Ready)
            allAttachments.source = Qt.resolvedUrl("AllAttachmentsDialog.qml")
        const dialog = allAttachments.item as AllAttachmentsDialog
        if (dialog)
            dialog.open()
    }

    Loader {
        id: allAttachments
        onLoaded: {
            const dialog = allAttachments.item as AllAttachmentsDialog
            dialog.tiles = Qt.binding(() => grid.host.attachments)
            dialog.openFile.connect((mediaUrl, name, contentType) => { if (grid.host.ctrl) grid.host.ctrl.openAttachment(mediaUrl, name, contentType) })
        }
    }
}
