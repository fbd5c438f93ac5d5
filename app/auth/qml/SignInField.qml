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

        // Made (in the same event) once the field shows it, then kept.
        LatchedLoader {
            id: eye
            visible: field.showEye
            when: field.showEye
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            source: "SignInEyeButton.qml"
        }
        Binding {
            target: eye.item
            property: "objectName"
            value: field.objectName + "Eye"
            when: eye.item !== null
        }
        Binding {
            target: eye.item
            property: "revealed"
            value: field.revealed
            when: eye.item !== null
        }
        Connections {
            target: eye.item
            ignoreUnknownSignals: true
            function onClicked() { field.eyeToggled() }
        }
    }
}
