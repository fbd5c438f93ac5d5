import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// The app's number box: the style's, with its step buttons' hover and press
// marks drawn by the app (the software renderer drew the style's at the
// window's top-left corner once the pointer moved over a step button).
SpinBox {
    id: box

    up.indicator: Item {
        x: box.mirrored ? 0 : box.width - width
        implicitWidth: box.Material.touchTarget
        implicitHeight: box.Material.touchTarget
        height: box.height
        width: height

        AppRipple {
            clipRadius: 2
            x: box.spacing
            y: box.spacing
            width: parent.width - 2 * box.spacing
            height: parent.height - 2 * box.spacing
            pressed: box.up.pressed
            active: box.up.pressed || box.up.hovered || box.visualFocus
            color: box.Material.rippleColor
        }
        Rectangle {
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            width: Math.min(parent.width / 3, parent.height / 3)
            height: 2
            color: enabled ? box.Material.foreground : box.Material.spinBoxDisabledIconColor
        }
        Rectangle {
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            width: 2
            height: Math.min(parent.width / 3, parent.height / 3)
            color: enabled ? box.Material.foreground : box.Material.spinBoxDisabledIconColor
        }
    }

    down.indicator: Item {
        x: box.mirrored ? box.width - width : 0
        implicitWidth: box.Material.touchTarget
        implicitHeight: box.Material.touchTarget
        height: box.height
        width: height

        AppRipple {
            clipRadius: 2
            x: box.spacing
            y: box.spacing
            width: parent.width - 2 * box.spacing
            height: parent.height - 2 * box.spacing
            pressed: box.down.pressed
            active: box.down.pressed || box.down.hovered || box.visualFocus
            color: box.Material.rippleColor
        }
        Rectangle {
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            width: parent.width / 3
            height: 2
            color: enabled ? box.Material.foreground : box.Material.spinBoxDisabledIconColor
        }
    }
}
