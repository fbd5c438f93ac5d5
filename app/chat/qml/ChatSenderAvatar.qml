import QtQuick
import Nolu

// The avatar beside a message from a person or an agent: the picture from
// the image cache, else the coloured initial, 32 px at the top centre of a
// 44 x 44 area. With an action the whole area reacts: a tap emits
// `tapped`, a right click or a long press `secondTriggered`.
Item {
    id: avatar
    objectName: "chat_sender_avatar"
    property string avatarUrl
    property string name
    property string colourKey
    property bool hasTapAction: false
    property bool hasSecondAction: false
    readonly property bool interactive: hasTapAction || hasSecondAction
    signal tapped()
    signal secondTriggered()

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
        imageUrl: String(cached.localUrl)
    }

    MouseArea {
        anchors.fill: parent
        enabled: avatar.interactive
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                if (avatar.hasSecondAction) avatar.secondTriggered();
            } else if (avatar.hasTapAction) {
                avatar.tapped();
            }
        }
        onPressAndHold: if (avatar.hasSecondAction) avatar.secondTriggered()
    }
}
