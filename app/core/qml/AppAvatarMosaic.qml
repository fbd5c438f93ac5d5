pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// A group avatar's first members (AppAvatar), each its picture or initial,
// in the cells the mosaic's rule gives.
Item {
    id: mosaic
    required property AppAvatar host
    anchors.fill: parent

    Repeater {
        model: CoreViews.avatarMosaicCells(mosaic.host.members.length, mosaic.host.size)
        AppNetworkImage {
            id: cell
            required property int index
            required property rect modelData
            readonly property var member: mosaic.host.members[cell.index]
            objectName: "avatarMosaicCell"
            x: cell.modelData.x
            y: cell.modelData.y
            width: cell.modelData.width
            height: cell.modelData.height
            url: cell.member && cell.member.avatar_url ? cell.member.avatar_url : ""
            Rectangle {
                anchors.fill: parent
                color: Qt.alpha(CoreViews.paletteColorFor(cell.member ? cell.member.member_type + ":" + cell.member.member_id : ""), 0.9)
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
