import QtQuick
import QtQuick.Layouts
import Nolu
import Nolu.Settings

// One option of a settings sheet: its text (and a second line), a check
// mark when it is the current one. Enter, Space or a click chooses it.
Item {
    id: option
    property string text: ""
    property string subtitle: ""
    property bool checked: false
    property bool available: true
    property string iconAsset: ""
    signal chosen()

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(48, layout.implicitHeight + 16)
    activeFocusOnTab: available
    Accessible.role: Accessible.RadioButton
    Accessible.name: subtitle !== "" ? text + ", " + subtitle : text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: if (option.available) option.chosen()
    Keys.onReturnPressed: if (option.available) option.chosen()
    Keys.onEnterPressed: if (option.available) option.chosen()
    Keys.onSpacePressed: if (option.available) option.chosen()
    Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus()
    Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: Theme.surfaceMuted
        visible: mouse.pressed || (hover.hovered && option.available)
    }
    HoverHandler { id: hover }
    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: option.available
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: option.chosen()
    }
    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.spacingLarge
        anchors.rightMargin: Theme.spacingLarge
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingMedium
        TintedSvgIcon {
            visible: option.iconAsset !== ""
            width: 20
            height: 20
            asset: option.iconAsset
            color: option.available ? Theme.textPrimary : Theme.textDisabled
        }
        Column {
            Layout.fillWidth: true
            spacing: 2
            // Both lines start at the row's leading edge whatever their
            // script: a name written right to left (Arabic) stays in line
            // with the others.
            Text {
                width: parent.width
                text: option.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                color: option.available ? Theme.textPrimary : Theme.textDisabled
                font.pixelSize: Theme.fontBodyLarge
                Accessible.ignored: true
            }
            Text {
                width: parent.width
                visible: option.subtitle !== ""
                text: option.subtitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
        }
        TintedSvgIcon {
            visible: option.checked
            width: 20
            height: 20
            asset: "assets/icons/check.svg"
            color: Theme.accent
        }
    }
    FocusRing { anchors.margins: 1 }
}
