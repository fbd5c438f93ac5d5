import QtQuick
import QtQuick.Controls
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

    // On the face's edge: the style insets the face.
    FocusRing {
        id: ring
        anchors.fill: box.background ? box.background : box
        anchors.margins: 0
        focused: box.activeFocus
    }
}
