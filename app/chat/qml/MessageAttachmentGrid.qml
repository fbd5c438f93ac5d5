pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Chat
import Nolu.Media

// A message's attachments as tiles: up to 9 under a message, the ninth
// covered with "+N" when there are more; a tap on it lists them all.
Item {
    id: grid
    objectName: "chat_message_attachment_grid"
    // The tiles the message's row computed: {mediaUrl (empty when refused),
    // kind ("image", "video", "audio", "file"), label, mediaIndex}.
    property var tiles: []
    property bool collapse: true
    // The width the grid may take (the bubble's widest); a lone picture of
    // a known size takes less, and the bubble hugs it. Not the grid's own
    // width, which may follow its implicit width.
    property real availableWidth: parent ? parent.width : 0
    // A lone picture's own size, once it is in the image cache (its header
    // read; the tile's image shares the download).
    readonly property bool lonePicture: tiles.length === 1 && tiles[0].kind === "image"
    CachedImageSource {
        id: loneSource
        url: grid.lonePicture ? grid.tiles[0].mediaUrl : ""
    }
    readonly property size pictureSize: String(loneSource.localUrl) !== ""
                                        ? ChatAttachmentGridRules.localImageSize(loneSource.localUrl) : Qt.size(0, 0)
    signal showAll
    signal openTile(int position)
    // A file (not a picture or a video) was asked to open: its web address,
    // its name and its mime type (a text file opens in the document page).
    signal openFile(string mediaUrl, string name, string contentType)

    // The message's pictures and videos, in order, for the media viewer.
    readonly property var mediaItems: {
        const out = [];
        for (const t of grid.tiles)
            if (t.mediaIndex >= 0)
                out.push({ url: t.mediaUrl, name: t.label, kind: t.kind });
        return out;
    }
    // A picture or video opens the media viewer at it, a file opens.
    function activateTile(info) {
        if (info.kind === "file") {
            // A refused address (empty) is asked too: it says it cannot open.
            grid.openFile(info.mediaUrl, info.label || "", info.contentType || "");
        } else if (info.mediaIndex >= 0) {
            grid.mediaOpening();
            MediaViews.openMediaViewer(grid.mediaItems, info.mediaIndex);
        }
    }
    // The viewer is about to open (a popup holding the grid steps aside).
    signal mediaOpening

    readonly property var layout: ChatAttachmentGridRules.layout(grid.tiles, grid.collapse,
                                                                 Math.max(grid.availableWidth, 1), grid.pictureSize)
    implicitWidth: layout.width
    implicitHeight: layout.height
    height: implicitHeight

    // Tiles once made stay: a list row reused for a message with fewer
    // attachments hides the rest (their pictures let go) instead of making
    // every tile anew, which a new count of a Repeater does.
    property int madeTiles: 0
    readonly property int shownTiles: layout.shown
    onShownTilesChanged: madeTiles = Math.max(madeTiles, shownTiles)
    Component.onCompleted: madeTiles = Math.max(madeTiles, shownTiles)

    Repeater {
        model: grid.madeTiles
        Rectangle {
            id: tile
            required property int index
            readonly property bool shown: index < grid.layout.shown
            // The list and the layout may change one binding apart.
            readonly property var info: (tile.shown && grid.tiles[index]) || ({ kind: "file", label: "", mediaUrl: "", mediaIndex: -1, sizeText: "", contentType: "" })
            readonly property bool overflowTile: grid.layout.overflow > 0 && index === grid.layout.shown - 1
            visible: tile.shown
            objectName: tile.shown ? "chat_message_attachment_tile_" + index : ""
            x: (index % grid.layout.columns) * (grid.layout.tileWidth + 6)
            y: Math.floor(index / grid.layout.columns) * (grid.layout.tileHeight + 6)
            width: grid.layout.tileWidth
            height: grid.layout.tileHeight
            radius: Theme.radiusSmall
            clip: true
            color: tile.info.kind === "video" ? Theme.textPrimary : Theme.surfaceMuted
            border.color: Theme.border
            border.width: 1
            Accessible.role: Accessible.Button
            Accessible.name: tile.overflowTile ? "+" + grid.layout.overflow : tile.info.label
            Accessible.description: tile.info.kind === "file" ? (tile.info.sizeText || "")
                                    : picture.status === MediaImageView.Error ? picture.errorText : ""
            Accessible.onPressAction: tile.activate()
            activeFocusOnTab: true
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    tile.activate();
                    event.accepted = true;
                }
            }
            function activate() {
                if (tile.overflowTile) {
                    grid.showAll();
                    return;
                }
                if (tile.info.kind === "audio") {
                    if (audioCard.item)
                        audioCard.item.audioState.startPlayback();
                    return;
                }
                grid.openTile(tile.index);
                grid.activateTile(tile.info);
            }
            // The keyboard's place, drawn over the picture.
            Rectangle {
                anchors.fill: parent
                z: 2
                visible: tile.activeFocus
                color: Theme.transparent
                radius: tile.radius
                border.width: 2
                border.color: Theme.accent
            }

            // Pictures come from the signed-in user's image cache on disk,
            // measured from their header and decoded off the UI thread at
            // the tile's size, within the decode caps; a picture refused by
            // its header says why.
            MediaImageView {
                id: picture
                objectName: "chat_message_attachment_picture"
                anchors.fill: parent
                anchors.margins: 1
                visible: tile.info.kind === "image" && status === MediaImageView.Ready
                source: tile.info.kind === "image" ? tile.info.mediaUrl : ""
            }
            // A lone file: its icon beside its name and size, all inside
            // the low tile.
            readonly property bool fileRow: tile.info.kind === "file" && grid.layout.shown === 1
            Row {
                objectName: "chat_message_attachment_file_row"
                visible: tile.fileRow
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                width: parent.width - 24
                spacing: 10
                TintedSvgIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30
                    height: 30
                    asset: "assets/icons/file.svg"
                    color: Theme.textSecondary
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 40
                    spacing: 2
                    Text {
                        objectName: "chat_message_attachment_file_name"
                        width: parent.width
                        text: tile.info.label
                        font.pixelSize: 12
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        color: Theme.textBody
                        textFormat: Text.PlainText
                    }
                    Text {
                        objectName: "chat_message_attachment_file_size"
                        width: parent.width
                        visible: text !== ""
                        text: tile.info.sizeText || ""
                        font.pixelSize: 11
                        color: Theme.textSecondary
                        textFormat: Text.PlainText
                    }
                }
            }
            Column {
                anchors.centerIn: parent
                width: parent.width - 16
                spacing: 8
                // A video shows its frame and play badge, its name below them;
                // a sound file its player.
                visible: !picture.visible && tile.info.kind !== "video" && tile.info.kind !== "audio" && !tile.fileRow
                TintedSvgIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 30
                    height: 30
                    asset: tile.info.kind === "image" && (picture.status === MediaImageView.Error || tile.info.mediaUrl === "")
                           ? "assets/icons/image_error.svg"
                           : tile.info.kind === "image" ? "assets/icons/image.svg"
                           : tile.info.kind === "video" ? "assets/icons/video.svg" : "assets/icons/file.svg"
                    color: tile.info.kind === "video" ? Theme.surface : Theme.textSecondary
                }
                Text {
                    objectName: "chat_message_attachment_label"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    // A refused picture says why in place of its name.
                    text: tile.info.kind === "image" && picture.errorText !== "" ? picture.errorText : tile.info.label
                    font.pixelSize: 12
                    lineHeight: 1.3
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    color: tile.info.kind === "video" ? Theme.surface : Theme.textBody
                    textFormat: Text.PlainText
                }
                Text {
                    objectName: "chat_message_attachment_size"
                    width: parent.width
                    visible: tile.info.kind === "file" && (tile.info.sizeText || "") !== ""
                    horizontalAlignment: Text.AlignHCenter
                    text: tile.info.sizeText || ""
                    font.pixelSize: 11
                    color: Theme.textSecondary
                    textFormat: Text.PlainText
                }
            }
            // A sound file plays in its tile.
            Loader {
                id: audioCard
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: 8
                active: tile.info.kind === "audio"
                source: "qrc:/Nolu/Media/qml/AudioMessageCard.qml"
                onLoaded: {
                    item.src = Qt.binding(() => tile.info.mediaUrl);
                    item.title = Qt.binding(() => tile.info.label);
                }
            }
            // A video shows its first frame once its silent player holds it.
            // By file: a bound inline component cannot be made by a Loader.
            Loader {
                id: thumbnail
                anchors.fill: parent
                anchors.margins: 1
                active: tile.info.kind === "video" && tile.info.mediaUrl !== ""
                source: "qrc:/Nolu/Media/qml/VideoThumbnailTile.qml"
                onLoaded: (item as VideoThumbnailTile).url = Qt.binding(() => tile.info.mediaUrl)
            }
            Text {
                visible: tile.info.kind === "video"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                text: tile.info.label
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: Theme.onMedia
                font.pixelSize: 12
            }
            Rectangle {
                visible: tile.info.kind === "video"
                anchors.centerIn: parent
                width: 56
                height: 56
                radius: 28
                color: Theme.mediaScrimStrong
                TintedSvgIcon { anchors.centerIn: parent; width: 34; height: 34; asset: "assets/icons/play.svg"; color: Theme.onMedia }
            }
            Rectangle {
                anchors.fill: parent
                visible: tile.overflowTile
                color: Theme.scrim
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "+" + grid.layout.overflow
                    color: Theme.onAccent
                    font.pixelSize: 24
                    font.weight: Font.Bold
                }
            }
            MouseArea {
                anchors.fill: parent
                // A sound file's player takes its own clicks.
                enabled: tile.info.kind !== "audio"
                cursorShape: Qt.PointingHandCursor
                onClicked: tile.activate()
            }
        }
    }
}
