import QtQuick
import QtQuick.Controls.Material
import Nolu

// The eye button of a password field: shows or hides the password. Made only
// for a field that has one.
AppToolButton {
    id: eye
    property bool revealed: false

    width: 40
    height: 40
    focusPolicy: Qt.StrongFocus
    Accessible.name: I18n.t(eye.revealed ? "a11y_hide_password" : "a11y_show_password")
    ToolTip.text: Accessible.name
    ToolTip.visible: hovered
    ToolTip.delay: 600
    TintedSvgIcon {
        anchors.centerIn: parent
        width: 20
        height: 20
        asset: eye.revealed ? "assets/icons/eye_off.svg" : "assets/icons/eye.svg"
        color: Theme.textMuted
    }
}
