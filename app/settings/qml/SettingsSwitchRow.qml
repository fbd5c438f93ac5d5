import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Settings

// A settings row that ends in a switch. The switch is the focus stop and is
// read as a switch with its state; with `rowToggles` a click elsewhere on
// the row flips it too.
Item {
    id: row
    property string iconAsset: ""
    property color iconTint: Theme.accent
    property string title: ""
    property string subtitle: ""
    property bool checked: false
    property bool rowToggles: true
    property bool divider: true
    property alias switchEnabled: toggle.enabled
    property alias switchObjectName: toggle.objectName
    // The user flipped the switch (or the row): the new position wanted.
    signal toggled(bool on)

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(56, layout.implicitHeight + 20)

    MouseArea {
        anchors.fill: parent
        enabled: row.rowToggles && toggle.enabled
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.toggled(!row.checked)
    }

    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.spacingMedium
        anchors.rightMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingMedium

        SettingsIconTile {
            visible: row.iconAsset !== ""
            asset: row.iconAsset
            tint: row.iconTint
        }
        Column {
            Layout.fillWidth: true
            spacing: 2
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodyLarge
                font.weight: row.subtitle !== "" ? Font.DemiBold : Font.Normal
                Accessible.ignored: true
            }
            Text {
                width: parent.width
                visible: row.subtitle !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
        }
        SettingsSwitch {
            id: toggle
            // Follows the stored value: a refused change flips it back.
            checked: row.checked
            Accessible.name: row.title
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => row.checked)
                row.toggled(wanted)
            }
        }
    }

    Rectangle {
        visible: row.divider
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.spacingMedium
        height: 1
        color: Theme.divider
    }
}
