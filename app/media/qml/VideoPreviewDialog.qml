import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Media

// The video player over the whole window: the video at its ratio, a play
// button while paused, a seek bar with the time, and at the top the download
// button, the title and the close button. A tap shows the controls (or,
// while they show, plays and pauses); they hide 3 s after the last touch
// while the video plays. Keys: Space plays and pauses, Shift+Left and
// Shift+Right seek 5 s, Escape closes.
FocusScope {
    id: root
    objectName: "video_preview_dialog"
    property alias sourceUrl: player.sourceUrl
    property alias cachedPath: player.cachedPath
    property alias streamUrl: player.streamUrl
    property alias autoplay: player.autoplay
    property string title
    property bool active: true
    readonly property alias playerState: player
    signal closeRequested

    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: root.title !== "" ? root.title : I18n.t("media_video_play")
    onActiveChanged: player.setActive(root.active)
    Component.onDestruction: player.close()

    VideoPreviewState {
        id: player
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape) {
            root.closeRequested();
        } else if (event.key === Qt.Key_Space || event.key === Qt.Key_K || event.key === Qt.Key_MediaTogglePlayPause) {
            player.togglePlay();
        } else if (event.key === Qt.Key_Left && (event.modifiers & Qt.ShiftModifier)) {
            player.seekBy(-5000);
        } else if (event.key === Qt.Key_Right && (event.modifiers & Qt.ShiftModifier)) {
            player.seekBy(5000);
        } else {
            return;
        }
        event.accepted = true;
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.mediaBackground
    }

    Item {
        id: area
        objectName: "video_preview_area"
        anchors.fill: parent
        BusyIndicatorRing {
            anchors.centerIn: parent
            visible: player.initialising
            color: Theme.onMedia
        }
        TintedSvgIcon {
            objectName: "video_preview_failed"
            anchors.centerIn: parent
            width: 48
            height: 48
            visible: player.failed
            asset: "assets/icons/image_error.svg"
            color: Qt.alpha(Theme.onMedia, 0.7)
        }
        // Between the top bar and the controls: drawn over the whole window
        // the picture lay under the title and the buttons.
        VideoFrameItem {
            id: frame
            objectName: "video_preview_frame"
            anchors.fill: parent
            anchors.topMargin: topBar.y + topBar.height + 8
            anchors.bottomMargin: 56
            visible: player.ready
            playback: player.playback
        }
        TapHandler {
            onTapped: player.onAreaTap()
        }
        // The play button fades in while paused; it takes no taps while playing.
        AbstractButton {
            id: playButton
            objectName: "video_preview_play_button"
            anchors.centerIn: parent
            width: 64
            height: 64
            visible: player.ready
            enabled: !player.playing
            opacity: player.playing ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: 200 } }
            focusPolicy: Qt.TabFocus
            Accessible.role: Accessible.Button
            Accessible.name: I18n.t("media_video_play")
            background: Rectangle {
                radius: 32
                color: Theme.mediaScrimStrong
                border.width: playButton.visualFocus ? 2 : 0
                border.color: Theme.onMedia
            }
            contentItem: Item {
                TintedSvgIcon { anchors.centerIn: parent; width: 40; height: 40; asset: "assets/icons/play.svg"; color: Theme.onMedia }
            }
            onClicked: player.togglePlay()
        }
    }

    // The seek bar and the time, with the controls.
    Rectangle {
        objectName: "video_preview_controls"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 56
        color: Theme.mediaScrim
        visible: player.ready && player.controlsVisible
        Row {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 16
            spacing: 8
            MediaRoundButton {
                objectName: "video_preview_toggle"
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                iconSize: 22
                asset: player.playing ? "assets/icons/pause.svg" : "assets/icons/play.svg"
                tip: player.playing ? I18n.t("media_video_pause") : I18n.t("media_video_play")
                onClicked: player.togglePlay()
            }
            AppSlider {
                id: seekBar
                objectName: "video_preview_seek"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 40 - time.width - 16
                from: 0
                to: Math.max(1, player.duration)
                stepSize: 1000
                Binding on value {
                    when: !seekBar.pressed
                    value: player.position
                }
                enabled: player.duration > 0
                Accessible.name: I18n.t("media_video_seek")
                onMoved: player.seek(value)
            }
            Text {
                id: time
                anchors.verticalCenter: parent.verticalCenter
                text: player.timeText
                textFormat: Text.PlainText
                color: Theme.onMedia
                font.pixelSize: Theme.fontBodySmall
            }
        }
    }

    Row {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        spacing: 8
        MediaRoundButton {
            id: downloadButton
            objectName: "video_preview_download"
            busy: player.isDownloading
            asset: "assets/icons/download.svg"
            tip: I18n.t("media_video_download")
            onClicked: player.download()
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - downloadButton.width - closeButton.width - 16
            text: root.title
            textFormat: Text.PlainText
            color: Theme.onMedia
            font.pixelSize: 14
            font.weight: Font.DemiBold
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
        MediaRoundButton {
            id: closeButton
            objectName: "video_preview_close"
            asset: "assets/icons/close.svg"
            tip: I18n.t("media_video_close")
            onClicked: root.closeRequested()
        }
    }
}
