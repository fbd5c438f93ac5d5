import QtQuick
import Nolu

// One agent of the voice agent picker: avatar, name, introduction.
Rectangle {
    id: row
    required property var modelData
    required property int index
    signal picked(string id, string name)
    function pick() { row.picked(modelData.id, modelData.name) }
    objectName: "voiceAgentRow"
    implicitHeight: 56
    color: area.containsMouse || ListView.isCurrentItem && row.ListView.view.activeFocus ? Qt.alpha(Theme.onMedia, 0.08) : Theme.transparent
    Accessible.role: Accessible.ListItem
    Accessible.name: modelData.name
    Accessible.description: modelData.introduction
    Accessible.onPressAction: row.pick()

    Rectangle {
        id: avatar
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 18
        color: Qt.alpha(Theme.onMedia, 0.12)
        clip: true
        Image {
            anchors.fill: parent
            visible: row.modelData.avatarUrl !== ""
            source: row.modelData.avatarUrl
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        TintedSvgIcon {
            anchors.centerIn: parent
            visible: row.modelData.avatarUrl === ""
            width: 20
            height: 20
            asset: "assets/icons/robot.svg"
            color: Qt.alpha(Theme.onMedia, 0.54)
        }
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15
            color: Theme.onMedia
            text: row.modelData.name
        }
        Text {
            width: parent.width
            visible: text !== ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            color: Qt.alpha(Theme.onMedia, 0.54)
            text: row.modelData.introduction
        }
    }
    TintedSvgIcon {
        id: chevron
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        mirror: Qt.locale().textDirection === Qt.RightToLeft
        asset: "assets/icons/chevron_right.svg"
        color: Qt.alpha(Theme.onMedia, 0.38)
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        visible: row.index < row.ListView.view.count - 1
        color: Qt.alpha(Theme.onMedia, 0.12)
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.pick()
    }
}
