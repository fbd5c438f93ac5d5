import QtQuick
import Nolu
import Nolu.Chat

// The avatar beside a message from a person or an agent: the picture from
// the image cache, else the coloured initial, 32 px at the top centre of a
// 44 x 44 area. With an action the whole area reacts: a tap emits
// `tapped`, a right click or a long press `secondTriggered`.
ChatSenderAvatarItem {
    id: avatar
    objectName: "chat_sender_avatar"
    property bool hasTapAction: false
    property bool hasSecondAction: false
    readonly property bool interactive: hasTapAction || hasSecondAction
    signal tapped()
    signal secondTriggered()

    width: 44
    height: 44
    textColour: Theme.onAccent
    // The initial stands in while the picture loads, after an error and for
    // a blank address.
    faceShown: picture.status !== MediaImageView.Ready
    Accessible.role: interactive ? Accessible.Button : Accessible.Graphic
    Accessible.name: name

    // Measured from its header and decoded off the UI thread at its shown
    // size, within the decode caps.
    MediaImageView {
        id: picture
        objectName: "networkImage"
        x: 6
        width: 32
        height: 32
        visible: status === MediaImageView.Ready
        source: avatar.pictureUrl
        fillMode: MediaImageView.Cover
        smooth: false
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
