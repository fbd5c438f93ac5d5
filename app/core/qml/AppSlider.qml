import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// The app's slider: the style's, with its handle's hover and press mark
// drawn by the app (the software renderer drew the style's at the window's
// top-left corner once the pointer moved over the handle).
Slider {
    id: slider
    handle: Item {
        x: slider.leftPadding + (slider.horizontal ? slider.visualPosition * (slider.availableWidth - width)
                                                   : (slider.availableWidth - width) / 2)
        y: slider.topPadding + (slider.horizontal ? (slider.availableHeight - height) / 2
                                                  : slider.visualPosition * (slider.availableHeight - height))
        implicitWidth: 13
        implicitHeight: 13

        Rectangle {
            width: parent.width
            height: parent.height
            radius: width / 2
            scale: slider.pressed ? 1.5 : 1
            color: slider.enabled ? slider.Material.accentColor : slider.Material.sliderDisabledColor
            Behavior on scale { NumberAnimation { duration: 250 } }
        }

        AppRipple {
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            width: 22
            height: 22
            pressed: slider.pressed
            active: slider.pressed || slider.visualFocus || (slider.enabled && slider.hovered)
            color: slider.Material.highlightedRippleColor
        }
    }
}
