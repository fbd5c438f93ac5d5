pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Markdown

// The pictures, videos and audio cards of a message body, each in the room
// its layout keeps for it. Made by the body itself the first time it has
// media; a new layout moves the views without making them again.
Item {
    id: mediaLayer
    objectName: "markdownMediaLayer"
    property ChatMarkdownView view
    anchors.fill: parent

    Repeater {
        model: mediaLayer.view ? mediaLayer.view.mediaModel : null
        // By file: a bound inline component cannot be made by a Loader.
        Loader {
            id: slot
            required property string kind
            required property string src
            required property string alt
            required property string title
            required property string poster
            required property real blockX
            required property real blockY
            required property real blockWidth
            required property real blockHeight
            x: blockX
            y: blockY
            width: blockWidth
            height: blockHeight
            Component.onCompleted: {
                const block = { src: slot.src, alt: slot.alt, title: slot.title, poster: slot.poster };
                if (slot.kind === "image")
                    setSource("MarkdownImageView.qml", { block: block, view: mediaLayer.view });
                else if (slot.kind === "video")
                    setSource("MarkdownVideoBlock.qml", { block: block });
                else
                    setSource("MarkdownAudioBlock.qml", { block: block });
            }
        }
    }
}
