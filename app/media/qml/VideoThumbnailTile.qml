import QtQuick
import Nolu
import Nolu.Media

// A message's video in its tile: its first frame covering the tile once the
// silent player holds it, else whatever the tile shows without it.
Item {
    id: tile
    objectName: "video_thumbnail_tile"
    property alias url: thumb.url
    // What shows until (or instead of) the frame.
    default property alias fallback: fallbackSlot.data
    readonly property bool showsFrame: thumb.isReady && !thumb.hasFailed && frame.hasFrame

    VideoThumbnailState {
        id: thumb
    }
    Item {
        id: fallbackSlot
        anchors.fill: parent
        visible: !tile.showsFrame
    }
    VideoFrameItem {
        id: frame
        objectName: "video_thumbnail_frame"
        anchors.fill: parent
        cover: true
        visible: thumb.isReady && !thumb.hasFailed
        playback: thumb.playback
    }
}
