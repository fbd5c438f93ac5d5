import QtQuick
import QtQuick.Controls
import Nolu

// A titled switch with a line of explanation; the whole row toggles it by
// click, Space or Enter. While `waiting` (its change is saved) it looks
// disabled and takes no toggle but keeps the keyboard, which a disabled row
// gives up.
FocusScope {
    id: row
    property string title: ""
    property string subtitle: ""
    property bool checked: false
    property bool waiting: false
    readonly property bool available: enabled && !waiting
    signal toggled(bool on)

    implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight) + 8
    activeFocusOnTab: true
    Accessible.role: Accessible.CheckBox
    Accessible.name: row.title
    Accessible.checkable: true
    Accessible.checked: row.checked
    Accessible.onToggleAction: row.flip()
    Accessible.onPressAction: row.flip()
    Accessible.description: waiting ? I18n.t("common_please_wait") : row.subtitle

    function flip() {
        if (row.available)
            row.toggled(!row.checked)
    }
    Keys.onSpacePressed: row.flip()
    Keys.onReturnPressed: row.flip()
    Keys.onEnterPressed: row.flip()

    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: row.flip()
    }
    FocusRing {}
    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.rightMargin: Theme.spacingMedium
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: row.available ? Theme.textPrimary : Theme.textDisabled
            font.pixelSize: Theme.fontBodyLarge
        }
        Text {
            width: parent.width
            text: row.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
        }
    }
    PlainSwitch {
        id: toggle
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        enabled: row.available
        focusPolicy: Qt.NoFocus
        Accessible.ignored: true
        onClicked: {
            checked = Qt.binding(() => row.checked)
            row.flip()
        }
    }
}
