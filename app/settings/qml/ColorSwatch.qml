import QtQuick
import Nolu
import Nolu.Settings

// A colour choice: a circle of the colour. Selected, it gets a border
// (2.5 in the surface colour by default), a soft shadow in the colour and a
// check mark (white by default); otherwise at most a thin muted outline.
Item {
    id: swatch
    property color colour: Theme.surface
    property bool selected: false
    property real size: 34
    property color markColour: Theme.onAccent
    property color ringColour: Theme.surface
    property real ringWidth: size >= 36 ? 2 : 2.5
    // A thin outline on unselected swatches (light colours on light sheets).
    property bool outlined: size >= 36
    property string accessibleName: SettingsViews.colourName(colour)
    signal tapped()

    width: size
    height: size
    activeFocusOnTab: true
    Accessible.role: Accessible.RadioButton
    Accessible.name: accessibleName
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: swatch.tapped()
    Keys.onReturnPressed: swatch.tapped()
    Keys.onEnterPressed: swatch.tapped()
    Keys.onSpacePressed: swatch.tapped()

    Rectangle {
        visible: swatch.selected
        anchors.centerIn: parent
        width: parent.width + 6
        height: width
        radius: width / 2
        color: swatch.colour
        opacity: 0.35
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: swatch.colour
        border.width: swatch.selected ? swatch.ringWidth : (swatch.outlined ? 1 : 0)
        border.color: swatch.selected ? swatch.ringColour : Theme.borderStrong
    }
    TintedSvgIcon {
        visible: swatch.selected
        anchors.centerIn: parent
        width: 18
        height: 18
        asset: "assets/icons/check.svg"
        color: swatch.markColour
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: swatch.tapped()
    }
    FocusRing {
        contrasting: true
        radius: width / 2
    }
}
