pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// A group avatar's first members (AppAvatar), each its picture or initial,
// in the cells the mosaic's rule gives, on a square of the group's tint
// (18 % at the top left to 10 % at the bottom right) with a soft shadow of
// it (16 %, 8 % of the side down, blurred over 16 % of it).
Item {
    id: mosaic
    required property AppAvatar host
    readonly property color tint: host.colour
    readonly property real side: host.size
    anchors.fill: parent
    // Under the group's own picture once that has loaded.
    visible: host.showsInitials

    SoftShadow {
        box: frame
        radius: mosaic.host.radius
        color: Qt.alpha(mosaic.tint, 0.16)
        offsetY: mosaic.side * 0.08
        blur: mosaic.side * 0.16
    }
    Item {
        id: frame
        objectName: "avatarMosaic"
        anchors.fill: parent
        // Square corners unless the caller rounds the avatar: a rounded
        // frame runs its ramp top to bottom.
        DiagonalGradientItem {
            anchors.fill: parent
            visible: mosaic.host.radius <= 0
            startColor: Qt.alpha(mosaic.tint, 0.18)
            endColor: Qt.alpha(mosaic.tint, 0.10)
        }
        Rectangle {
            anchors.fill: parent
            visible: mosaic.host.radius > 0
            radius: mosaic.host.radius
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.alpha(mosaic.tint, 0.18) }
                GradientStop { position: 1; color: Qt.alpha(mosaic.tint, 0.10) }
            }
        }
    }

    Repeater {
        model: CoreViews.avatarMosaicCells(mosaic.host.members.length, mosaic.host.size)
        Item {
            id: cell
            required property int index
            required property rect modelData
            readonly property var member: mosaic.host.members[cell.index]
            objectName: "avatarMosaicCell"
            x: cell.modelData.x
            y: cell.modelData.y
            width: cell.modelData.width
            height: cell.modelData.height
            // A picture lies on white at 90 % (it may be transparent).
            Rectangle {
                objectName: "avatarMosaicUnderlay"
                anchors.fill: parent
                visible: !picture.showingPlaceholder
                color: Qt.alpha(Theme.onAccent, 0.9)
            }
            AppNetworkImage {
                id: picture
                anchors.fill: parent
                url: cell.member && cell.member.avatar_url ? cell.member.avatar_url : ""
                Rectangle {
                    anchors.fill: parent
                    color: Qt.alpha(CoreViews.paletteColorFor(cell.member ? cell.member.member_type + ":"
                                                                            + cell.member.member_id : ""), 0.9)
                    Text {
                        textFormat: Text.PlainText
                        objectName: "avatarMosaicInitial"
                        Accessible.ignored: true
                        anchors.centerIn: parent
                        text: CoreViews.avatarInitial(cell.member && cell.member.display_name ? cell.member.display_name : "")
                        color: Theme.onAccent
                        font.pixelSize: Math.max(1, cell.width * 0.48)
                        lineHeight: 1.0
                        font.weight: Font.Bold
                    }
                }
            }
        }
    }
}
