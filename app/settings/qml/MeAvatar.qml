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

    CachedImageSource {
        id: cached
        url: avatar.url
    }
    Rectangle {
        anchors.fill: parent
        radius: avatar.radius
        color: Theme.avatarDefault
        clip: true
        Text {
            anchors.centerIn: parent
            visible: picture.status !== Image.Ready
            text: avatar.initial
            textFormat: Text.PlainText
            color: Theme.onAccent
            font.pixelSize: Math.max(1, avatar.width * 0.4)
            font.weight: Font.Bold
            Accessible.ignored: true
        }
        Image {
            id: picture
            objectName: "meAvatarImage"
            anchors.fill: parent
            source: String(cached.localUrl)
            sourceSize.width: Math.ceil(avatar.width * 2)
            sourceSize.height: Math.ceil(avatar.height * 2)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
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
