pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Markdown

// The pictures, videos and audio cards of a message body, each in the room
// its layout keeps for it. Made by the body itself the first time it has media.
Item {
    id: layer
    objectName: "markdownMediaLayer"
    property ChatMarkdownView view
    anchors.fill: parent

    Repeater {
        model: layer.view ? layer.view.mediaBlocks : []
        Loader {
            id: slot
            required property var modelData
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
            source: modelData.kind === "image" ? "MarkdownImageView.qml"
                  : modelData.kind === "video" ? "MarkdownVideoBlock.qml" : "MarkdownAudioBlock.qml"
            onLoaded: {
                item.block = Qt.binding(() => slot.modelData);
                if (item.hasOwnProperty("view"))
                    item.view = layer.view;
            }
        }
    }
}
