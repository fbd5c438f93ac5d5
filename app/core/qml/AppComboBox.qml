pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Nolu

// The app's choice box: the style's combo box with the accent ring while
// focused from the keyboard (the style marks it with a ripple tint that the
// dark theme's surfaces swallow).
ComboBox {
    id: box
    property alias focusRing: ring

    // Its list is drawn on a surface of its own, as the app's menus are:
    // the style's is drawn through a shader effect, which the software
    // renderer leaves out (the choices lay over the page's texts).
    popup.background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusSmall
        border.width: 1
        border.color: Theme.border
    }
    // Its choices are the app's menu entries (the software renderer drew
    // the style's mark of the choice under the pointer at the window's
    // corner).
    delegate: AppMenuItem {
        required property var model
        required property var modelData
        required property int index
        width: ListView.view.width
        text: box.textRole ? (Array.isArray(box.model) ? modelData[box.textRole] : model[box.textRole]) : modelData
        Material.foreground: box.currentIndex === index ? ListView.view.contentItem.Material.accent
                                                        : ListView.view.contentItem.Material.foreground
        highlighted: box.highlightedIndex === index
        hoverEnabled: box.hoverEnabled
    }

    // The style's face (of a box that is not editable) with the app's
    // ripple. Its shadow is drawn only where the scene graph draws effects:
    // the software renderer draws no face through one (the text and the
    // arrow lay on the page), and it moved the style's ripple to the
    // window's corner.
    background: Rectangle {
        implicitWidth: 120
        implicitHeight: box.Material.buttonHeight
        radius: box.flat ? 0 : 2
        color: box.Material.dialogColor
        layer.enabled: box.enabled && box.Material.background.a > 0
                       && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: ElevationEffect { elevation: box.Material.elevation }
        AppRipple {
            clip: true
            clipRadius: box.flat ? 0 : 2
            width: parent.width
            height: parent.height
            pressed: box.pressed
            anchor: box
            active: box.enabled && (box.pressed || box.visualFocus || box.hovered)
            color: box.Material.rippleColor
        }
    }

    // On the face's edge: the style insets the face.
    FocusRing {
        id: ring
        anchors.fill: box.background ? box.background : box
        anchors.margins: 0
        focused: box.activeFocus
    }
}
