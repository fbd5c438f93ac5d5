import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Media

// The inline player of a message's audio: a play button (a spinner while the
// clip loads, a retry mark after a failure), a seek bar and the clip's title
// or "Audio" with the time. A source that is not a web address shows as
// text; an empty one shows nothing.
Item {
    id: card
    objectName: "audio_message_card"
    property alias src: audio.src
    property alias title: audio.title
    property bool inline: false
    readonly property alias audioState: audio

    implicitWidth: audio.form === "none" ? 0 : audio.form === "text" ? sourceText.implicitWidth : 260
    implicitHeight: audio.form === "none" ? 0 : audio.form === "text" ? sourceText.implicitHeight
                                                                        : box.height + (inline ? 4 : 0)

    AudioMessageCardState {
        id: audio
    }

    Text {
        id: sourceText
        visible: audio.form === "text"
        width: card.width
        text: audio.src
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        color: Theme.textBody
        font.pixelSize: Theme.fontBodyMedium
    }

    Rectangle {
        id: box
        visible: audio.form === "card"
        y: card.inline ? 2 : 0
        width: 260
        height: 60
        radius: 12
        color: Qt.alpha(Theme.surfaceMuted, 0.6)
        border.width: 1
        border.color: Qt.alpha(Theme.outline, 0.5)

        Row {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 12
            spacing: 8

            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                BusyIndicatorRing {
                    anchors.centerIn: parent
                    scale: 2 / 3
                    visible: audio.isLoading
                    color: Theme.accent
                }
                AbstractButton {
                    id: playButton
                    objectName: "audio_message_card_play"
                    anchors.fill: parent
                    visible: !audio.isLoading
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: audio.hasFailed ? I18n.t("media_audio_retry")
                                                     : audio.playing ? I18n.t("media_audio_pause") : I18n.t("media_audio_play")
                    Accessible.description: audio.label
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.text: Accessible.name
                    ToolTip.delay: 500
                    background: Rectangle {
                        radius: 18
                        color: audio.hasFailed ? Theme.error : Theme.accent
                        border.width: playButton.visualFocus ? 2 : 0
                        border.color: Theme.textPrimary
                    }
                    contentItem: Item {
                        TintedSvgIcon {
                            anchors.centerIn: parent
                            width: 22
                            height: 22
                            asset: audio.hasFailed ? "assets/icons/refresh.svg"
                                                   : audio.playing ? "assets/icons/pause.svg" : "assets/icons/play.svg"
                            color: audio.hasFailed ? Theme.onAccent : Theme.onAccentFill
                        }
                    }
                    onClicked: audio.startPlayback()
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 36 - 8
                AppSlider {
                    id: seekBar
                    objectName: "audio_message_card_seek"
                    width: parent.width
                    height: 24
                    padding: 0
                    from: 0
                    to: audio.sliderMax
                    stepSize: 1000
                    enabled: audio.canSeek
                    Binding on value {
                        when: !seekBar.pressed
                        value: audio.sliderValue
                    }
                    Accessible.name: I18n.t("media_audio_seek")
                    onMoved: audio.seek(value)
                }
                Row {
                    x: 4
                    width: parent.width - 4
                    spacing: 8
                    Text {
                        objectName: "audio_message_card_label"
                        width: parent.width - (timeLabel.visible ? timeLabel.width + 8 : 0)
                        text: audio.label
                        textFormat: Text.PlainText
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        color: audio.hasFailed ? Theme.error : Theme.textSecondary
                        font.pixelSize: Theme.fontCaption
                    }
                    Text {
                        id: timeLabel
                        visible: text !== ""
                        text: audio.timeText
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontCaption
                    }
                }
            }
        }
    }
}
