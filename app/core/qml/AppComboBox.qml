import QtQuick
import QtQuick.Controls
import Nolu

// The app's choice box: the style's combo box with the accent ring while
// focused from the keyboard (the style marks it with a ripple tint that the
// dark theme's surfaces swallow).
ComboBox {
    id: box
    property alias focusRing: ring

    // On the face's edge: the style insets the face.
    FocusRing {
        id: ring
        anchors.fill: box.background ? box.background : box
        anchors.margins: 0
        focused: box.activeFocus
    }
}
