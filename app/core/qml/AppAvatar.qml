import QtQuick
import QtQuick.Shapes
import Nolu

// A square avatar: the image when there is one, else the coloured initial.
// `colour` is usually CoreViews.paletteColorFor(id).
Item {
    id: avatar
    property bool isGroup: false
    property string name
    property color colour: Theme.accent
    // Group members: [{member_id, member_type, display_name, avatar_url}].
    property var members: []
    property string imageUrl
    property real size: 40
    readonly property string cacheKey: CoreViews.avatarCacheKey(isGroup, name, colour, imageUrl, size, members)

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    // The grid of a group's member avatars belongs to the conversation list;
    // until it exists a group shows its initial like any other avatar.
    AppNetworkImage {
        anchors.fill: parent
        url: avatar.imageUrl

        // The initials view: the colour fading to 80 % towards the bottom
        // right, a soft shadow, the white initial.
        Rectangle {
            // Shadow: the colour at 20 %, offset down by 8 % of the side.
            x: avatar.size * 0.04
            y: avatar.size * 0.08
            width: parent.width - avatar.size * 0.08
            height: parent.height - avatar.size * 0.04
            color: avatar.colour
            opacity: 0.2
        }
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeWidth: -1
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: avatar.size; y2: avatar.size
                    GradientStop { position: 0; color: avatar.colour }
                    GradientStop { position: 1; color: Qt.alpha(avatar.colour, 0.8) }
                }
                startX: 0; startY: 0
                PathLine { x: avatar.size; y: 0 }
                PathLine { x: avatar.size; y: avatar.size }
                PathLine { x: 0; y: avatar.size }
                PathLine { x: 0; y: 0 }
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "avatarInitial"
            // Decorative: the name it stands for is read out beside it.
            Accessible.ignored: true
            anchors.centerIn: parent
            text: CoreViews.avatarInitial(avatar.name)
            color: Theme.onAccent
            font.pixelSize: Math.max(1, avatar.size * 0.36)
            font.weight: Font.Bold
            lineHeight: 1.0
        }
    }
}
