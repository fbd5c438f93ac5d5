import QtQuick
import QtQuick.Controls.Material
import Nolu

// A check box's box as the style draws it, with the check mark drawn from
// the application's icons. The style's own box reads its mark from a PNG,
// and the first raster image a process reads loads every image format's
// plugin with its codec libraries; a page that shows a check box at start
// would pay that before its first frame.
Rectangle {
    id: indicatorItem
    property CheckBox control
    readonly property int checkState: control ? control.checkState : Qt.Unchecked

    x: control ? (control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                               : control.leftPadding + (control.availableWidth - width) / 2) : 0
    y: control ? control.topPadding + (control.availableHeight - height) / 2 : 0
    implicitWidth: 18
    implicitHeight: 18
    color: Theme.transparent
    border.color: !control || !control.enabled ? Material.hintTextColor
                  : checkState !== Qt.Unchecked ? Material.accentColor : Material.secondaryTextColor
    border.width: checkState !== Qt.Unchecked ? width / 2 : 2
    radius: 2

    Behavior on border.width { NumberAnimation { duration: 100; easing.type: Easing.OutCubic } }
    Behavior on border.color { ColorAnimation { duration: 100; easing.type: Easing.OutCubic } }

    TintedSvgIcon {
        anchors.centerIn: parent
        width: 18
        height: 18
        asset: "assets/icons/check.svg"
        color: Theme.onAccentFill
        scale: indicatorItem.checkState === Qt.Checked ? 1 : 0
        Behavior on scale { NumberAnimation { duration: 100 } }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 12
        height: 3
        scale: indicatorItem.checkState === Qt.PartiallyChecked ? 1 : 0
        Behavior on scale { NumberAnimation { duration: 100 } }
    }

    AppRipple {
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        width: 28
        height: 28
        z: -1
        anchor: indicatorItem.control
        pressed: indicatorItem.control ? indicatorItem.control.pressed : false
        active: indicatorItem.control !== null && indicatorItem.control.enabled
                && (indicatorItem.control.down || indicatorItem.control.visualFocus || indicatorItem.control.hovered)
        color: indicatorItem.control && indicatorItem.control.checked ? Material.highlightedRippleColor
                                                                       : Material.rippleColor
    }
}
