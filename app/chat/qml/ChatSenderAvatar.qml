import QtQuick
import Nolu

// The avatar beside a message from a person or an agent: the picture from
// the image cache, else the coloured initial, 32 px at the top centre of a
// 44 x 44 area. With an action the whole area reacts: a tap runs
// `tapAction`, a right click or a long press `secondAction`.
Item {
    id: avatar
    objectName: "chat_sender_avatar"
    property string avatarUrl
    property string name
    property string colourKey
    property var tapAction: null
    property var secondAction: null
    readonly property bool interactive: typeof tapAction === "function" || typeof secondAction === "function"

    width: 44
    height: 44
    Accessible.role: interactive ? Accessible.Button : Accessible.Graphic
    Accessible.name: name

    // A blank address starts no load.
    CachedImageSource {
        id: cached
        url: CoreViews.trimmed(avatar.avatarUrl)
    }

    AppAvatar {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        size: 32
        name: avatar.name
        colour: CoreViews.paletteColorFor(avatar.colourKey)
        imageUrl: cached.localUrl.toString()
    }

    MouseArea {
        anchors.fill: parent
        enabled: avatar.interactive
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                if (typeof avatar.secondAction === "function") avatar.secondAction();
            } else if (typeof avatar.tapAction === "function") {
                avatar.tapAction();
            }
        }
        onPressAndHold: if (typeof avatar.secondAction === "function") avatar.secondAction()
    }
}
