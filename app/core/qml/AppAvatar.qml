pragma ComponentBehavior: Bound
import QtQuick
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
    // Rounds the mosaic's frame.
    property real radius: 0
    // A group without its own picture shows its first members.
    readonly property bool showsMosaic: isGroup && members !== null && members !== undefined && members.length > 0
    readonly property string cacheKey: CoreViews.avatarCacheKey(isGroup, name, colour, imageUrl, size, members)

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    // The picture, made once the avatar has an address, and kept (it shows
    // the last picture while the next loads). Until it has loaded, and
    // after an error, the initials view over it shows instead.
    ChatRowPart {
        id: picture
        when: CoreViews.trimmed(avatar.imageUrl) !== ""
        keep: true
        source: "AppAvatarPicture.qml"
    }

    // Until the picture has loaded, and after an error: the initials view,
    // or a group's first members.
    readonly property bool showsInitials: !picture.item || (picture.item as AppNetworkImage).showingPlaceholder

    Item {
        anchors.fill: parent
        visible: avatar.showsInitials && !avatar.showsMosaic
        // Clipped as a picture is: the shadow reaches past the bottom edge.
        clip: true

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
        // The colour to 80 % of it, from the top-left to the bottom-right
        // corner.
        DiagonalGradientItem {
            anchors.fill: parent
            startColor: avatar.colour
            endColor: Qt.alpha(avatar.colour, 0.8)
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "avatarInitial"
        visible: avatar.showsInitials && !avatar.showsMosaic
        // Decorative: the name it stands for is read out beside it.
        Accessible.ignored: true
        anchors.centerIn: parent
        text: CoreViews.avatarInitial(avatar.name)
        color: Theme.onAccent
        font.pixelSize: Math.max(1, avatar.size * 0.36)
        font.weight: Font.Bold
        lineHeight: 1.0
    }
    // A group's first members, each its picture or initial; its shadow
    // falls below the square.
    ChatRowPart {
        when: avatar.showsMosaic
        source: "AppAvatarMosaic.qml"
    }
}
