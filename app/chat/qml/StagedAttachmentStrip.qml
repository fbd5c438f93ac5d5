pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu

// The staged files above the input: one 72 px tile each, 8 px apart, in a
// row that scrolls sideways. A tap on a picture opens its preview; the
// badge (or Delete on a focused tile) removes the file.
Item {
    id: strip
    objectName: "chat_staged_attachment_strip"
    property var attachments: null
    readonly property int count: attachments ? attachments.stagedCount : 0
    signal previewRequested(url source, string name, int index)

    visible: count > 0
    implicitHeight: visible ? 88 : 0
    Accessible.role: Accessible.List
    Accessible.name: I18n.t("chat_attachment_staged_list")

    // The row is made the first time a file is staged.
    readonly property ListView view: viewPart.item as ListView
    FirstShowPart {
        id: viewPart
        when: strip.visible
        into: strip
        ListView {
            id: row
            anchors.fill: parent
            anchors.topMargin: 8
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: strip.attachments ? strip.attachments.staged : null
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.horizontal: ScrollBar {
                policy: ScrollBar.AsNeeded
                Accessible.name: I18n.t("chat_attachment_staged_list")
            }

            delegate: Item {
                id: cell
                required property int index
                required property string kind
                required property string fileName
                required property url fileUrl
                width: 78
                height: 78

                // The tile and its remove badge are siblings: a screen reader
                // lists a button's parts as nothing, and the badge would vanish.
                Rectangle {
                    id: tile
                    objectName: "chat_staged_attachment_tile_" + cell.index
                    y: 6
                    width: 72
                    height: 72
                    radius: Theme.radiusMedium
                    color: Theme.surfaceMuted
                    border.width: tile.activeFocus ? 2 : 1
                    border.color: tile.activeFocus ? Theme.accent : Theme.border
                    clip: true
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: cell.fileName
                    Keys.onDeletePressed: strip.attachments.removeStagedAt(cell.index)
                    Keys.onReturnPressed: tile.tap()
                    Keys.onSpacePressed: tile.tap()

                    // The preview reads the file itself: a thumbnail still
                    // decoding does not swallow the tap, a refused one does.
                    function tap() {
                        if (cell.kind === "image" && thumb.status !== MediaImageView.Error)
                            strip.previewRequested(cell.fileUrl, cell.fileName, cell.index);
                    }

                    MediaImageView {
                        id: thumb
                        anchors.fill: parent
                        visible: cell.kind === "image" && status === MediaImageView.Ready
                        source: cell.kind === "image" ? cell.fileUrl : ""
                        fillMode: MediaImageView.Cover
                    }
                    TintedSvgIcon {
                        anchors.centerIn: parent
                        visible: cell.kind === "image" && thumb.status === MediaImageView.Error
                        width: 28
                        height: 28
                        asset: "assets/icons/image_error.svg"
                        color: Theme.textSecondary
                    }
                    Column {
                        anchors.centerIn: parent
                        width: parent.width - 10
                        spacing: 4
                        visible: cell.kind !== "image"
                        TintedSvgIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 26
                            height: 26
                            asset: cell.kind === "video" ? "assets/icons/video.svg" : "assets/icons/file.svg"
                            color: Theme.textSecondary
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: cell.fileName
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            color: Theme.textBody
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: cell.kind === "image" ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: tile.tap()
                    }
                    ToolTip.visible: hover.hovered
                    ToolTip.text: cell.fileName
                    ToolTip.delay: 500
                    HoverHandler { id: hover }
                }

                // The remove badge overlaps the tile's corner by 6 px.
                AbstractButton {
                    id: remove
                    objectName: "chat_staged_attachment_remove_" + cell.index
                    x: tile.width - 12
                    y: 0
                    width: 18
                    height: 18
                    focusPolicy: Qt.NoFocus
                    Accessible.name: I18n.t("a11y_chat_attachment_remove").arg(cell.fileName)
                    ToolTip.visible: hovered
                    ToolTip.text: Accessible.name
                    ToolTip.delay: 500
                    background: Rectangle { radius: 9; color: Theme.textPrimary }
                    contentItem: TintedSvgIcon { asset: "assets/icons/close.svg"; color: Theme.surface; anchors.centerIn: parent; width: 12; height: 12 }
                    onClicked: strip.attachments.removeStagedAt(cell.index)
                }
            }
        }
    }
}
