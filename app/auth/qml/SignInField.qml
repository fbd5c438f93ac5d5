import QtQuick
import QtQuick.Controls.Material
import Nolu

// A text field of the sign-in pages: a label above a rounded box, an
// optional eye button that shows or hides a password.
Column {
    id: field
    property alias text: input.text
    property alias input: input
    property string label: ""
    property string placeholder: ""
    property bool password: false
    property bool revealed: false
    property bool showEye: password
    signal accepted()
    signal eyeToggled()

    spacing: 6

    // The field itself carries this text as its accessible name.
    Label {
        Accessible.ignored: true
        textFormat: Text.PlainText
        text: field.label
        font.pixelSize: Theme.fontBodyMedium
        color: Theme.textSecondary
        visible: text !== ""
    }

    Rectangle {
        width: field.width
        height: 44
        radius: Theme.radiusMedium
        color: Theme.surfaceMuted
        border.width: input.activeFocus ? 1.5 : 1
        border.color: input.activeFocus ? Theme.accent : Theme.borderStrong

        TextInput {
            id: input
            objectName: field.objectName + "Input"
            anchors.left: parent.left
            anchors.right: eye.visible ? eye.left : parent.right
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: Theme.fontBodyLarge
            color: Theme.textPrimary
            clip: true
            selectByMouse: true
            activeFocusOnTab: true
            Accessible.role: Accessible.EditableText
            Accessible.name: field.label !== "" ? field.label : field.placeholder
            Accessible.description: field.label !== "" ? field.placeholder : ""
            echoMode: field.password && !field.revealed ? TextInput.Password : TextInput.Normal
            onAccepted: field.accepted()

            Text {
                Accessible.ignored: true
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: field.placeholder
                color: Theme.textHint
                font.pixelSize: Theme.fontBodyLarge
                visible: input.text === "" && !input.activeFocus
            }
        }

        ToolButton {
            id: eye
            objectName: field.objectName + "Eye"
            visible: field.showEye
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            focusPolicy: Qt.StrongFocus
            Accessible.name: I18n.t(field.revealed ? "a11y_hide_password" : "a11y_show_password")
            ToolTip.text: Accessible.name
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: field.eyeToggled()
            TintedSvgIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                asset: field.revealed ? "assets/icons/eye_off.svg" : "assets/icons/eye.svg"
                color: Theme.textMuted
            }
        }
    }
}
