import QtQuick
import Nolu
import Nolu.Settings

// The signed-in user's avatar: the picture through the image cache, else the
// initial on the accent colour; a dark veil with a ring while an upload runs.
Item {
    id: avatar
    property string url: ""
    property string initial: "U"
    property bool uploading: false
    property real radius: 12
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: avatar.radius
        color: Theme.avatarDefault
        clip: true
        Text {
            anchors.centerIn: parent
            visible: picture.status !== MediaImageView.Ready
            text: avatar.initial
            textFormat: Text.PlainText
            color: Theme.onAccent
            font.pixelSize: Math.max(1, avatar.width * 0.4)
            font.weight: Font.Bold
            Accessible.ignored: true
        }
        // Through the image cache, decoded within the caps at its shown size.
        MediaImageView {
            id: picture
            objectName: "meAvatarImage"
            anchors.fill: parent
            source: CoreViews.trimmed(avatar.url)
            fillMode: MediaImageView.Cover
            radius: avatar.radius
            visible: status === MediaImageView.Ready
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: avatar.radius
        visible: avatar.uploading
        color: Theme.scrim
        SettingsSpinner {
            anchors.centerIn: parent
            color: Theme.onAccent
            size: Math.min(28, avatar.width / 2)
        }
    }
}
