import QtQuick
import QtQuick.Controls
import Nolu

// A small round icon button of the call bar (36 across), named for readers
// and tipped on hover and keyboard focus.
Rectangle {
    id: button
    property string icon
    property int iconSize: 20
    property color fill
    property string name
    signal clicked()
    width: 36
    height: 36
    radius: 18
    color: area.pressed ? Qt.darker(fill, 1.2) : fill
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Keys.onSpacePressed: button.clicked()
    ToolTip.text: name
    ToolTip.visible: area.containsMouse || (activeFocus && KeyboardFocus.ringsShown)
    TintedSvgIcon {
        anchors.centerIn: parent
        asset: button.icon
        width: button.iconSize
        height: button.iconSize
        color: Theme.onMedia
    }
    FocusRing { radius: 18; contrasting: true }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
