import QtQuick
import QtQuick.Layouts
import Nolu
import Nolu.Settings

// A tappable card: the title in bold over its subtitle; at the end a ring
// while busy (taps are ignored then), else a chevron.
Rectangle {
    id: row
    property string title: ""
    property string subtitle: ""
    property bool busy: false
    signal activated()

    width: parent ? parent.width : implicitWidth
    height: layout.implicitHeight + 32
    radius: 16
    color: mouse.pressed ? Theme.surfaceMuted : Theme.surface
    border.color: Theme.border
    Behavior on color { ColorAnimation { duration: 200 } }
    activeFocusOnTab: !busy
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.onPressAction: if (!row.busy) row.activated()
    Keys.onReturnPressed: if (!row.busy) row.activated()
    Keys.onEnterPressed: if (!row.busy) row.activated()
    Keys.onSpacePressed: if (!row.busy) row.activated()

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: !row.busy
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.activated()
    }
    RowLayout {
        id: layout
        x: 16
        y: 16
        width: row.width - 32
        spacing: Theme.spacingMedium
        Column {
            Layout.fillWidth: true
            spacing: 4
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.pixelSize: 15
                font.weight: Font.Bold
                Accessible.ignored: true
            }
            Text {
                width: parent.width
                visible: row.subtitle !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: 13
                Accessible.ignored: true
            }
        }
        SettingsSpinner {
            objectName: "actionRowBusy"
            visible: row.busy
        }
        TintedSvgIcon {
            visible: !row.busy
            width: 18
            height: 18
            asset: "assets/icons/chevron_right.svg"
            color: Theme.textSecondary
            opacity: 0.5
        }
    }
    FocusRing { radius: 16 }
}
