import QtQuick
import Nolu

// A round button of the call screens: a filled circle with its icon in
// white and its label under it. It reads as a button with its label, takes
// Tab, and runs on a click, Return, Enter or Space.
Item {
    id: button
    property string icon
    property string label
    property color fill: Qt.alpha(Theme.onMedia, 0.12)
    // 60 across (overlay controls) or 72 (the incoming call's answers).
    property int diameter: 60
    property int iconSize: diameter >= 72 ? 36 : 28
    property int labelSize: diameter >= 72 ? 14 : 12
    signal clicked()

    implicitWidth: Math.max(diameter, caption.implicitWidth)
    implicitHeight: diameter + 6 + caption.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Keys.onSpacePressed: event => { if (!event.isAutoRepeat) button.clicked() }

    Rectangle {
        id: face
        width: button.diameter
        height: button.diameter
        radius: width / 2
        anchors.horizontalCenter: parent.horizontalCenter
        color: area.pressed ? Qt.darker(button.fill, 1.25) : area.containsMouse ? Qt.lighter(button.fill, 1.15) : button.fill
        TintedSvgIcon {
            anchors.centerIn: parent
            asset: button.icon
            width: button.iconSize
            height: button.iconSize
            color: Theme.onMedia
        }
        FocusRing {
            focused: button.activeFocus
            contrasting: true
            radius: width / 2
        }
    }
    Text {
        id: caption
        anchors.top: face.bottom
        anchors.topMargin: 6
        anchors.horizontalCenter: parent.horizontalCenter
        text: button.label
        textFormat: Text.PlainText
        font.pixelSize: button.labelSize
        color: Qt.alpha(Theme.onMedia, 0.7)
    }
    MouseArea {
        id: area
        anchors.fill: face
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
