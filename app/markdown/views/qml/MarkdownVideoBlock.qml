import QtQuick
import Nolu
import Nolu.Media

// A message's video: its poster (or a dark box) with the play mark, rounded.
// A click, Enter or Space opens the player over the window.
Item {
    id: root
    objectName: "markdownVideoBlock"
    property var block: ({})
    readonly property string src: block.src || ""

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: I18n.t("media_video_play")
    Accessible.onPressAction: root.open()
    Keys.onReturnPressed: root.open()
    Keys.onEnterPressed: root.open()
    Keys.onSpacePressed: root.open()

    function open() {
        MediaViews.openVideoPage(root.src, "");
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.mediaVideoBox
    }
    MediaImageView {
        anchors.fill: parent
        radius: 8
        fillMode: MediaImageView.Cover
        visible: status === MediaImageView.Ready
        source: root.block.poster || ""
    }
    Rectangle {
        anchors.centerIn: parent
        width: 56
        height: 56
        radius: 28
        color: Theme.mediaScrimStrong
        TintedSvgIcon { anchors.centerIn: parent; width: 34; height: 34; asset: "assets/icons/play.svg"; color: Theme.onMedia }
    }
    TintedSvgIcon {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 8
        width: 18
        height: 18
        asset: "assets/icons/video.svg"
        color: Theme.onMedia
    }
    // The keyboard focus mark, made the first time the block has the focus
    // (most never have it).
    property Item focusRing: null
    onActiveFocusChanged: if (activeFocus && !focusRing) focusRing = focusRingComponent.createObject(root)
    Component {
        id: focusRingComponent
        FocusRing {
            radius: 10
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.open()
    }
}
