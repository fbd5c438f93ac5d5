pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu

// The commands an agent toolbar item offers: choosing one writes it (with a
// leading slash) into the composer and closes the sheet.
AppPopup {
    id: sheet
    objectName: "chat_toolbar_command_list"
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => sheet.title)
    property var bar: null
    property int row: -1
    property string title
    property var commands: []

    function openFor(b, r) {
        sheet.bar = b
        sheet.row = r
        sheet.title = b.titleAt(r)
        sheet.commands = b.commandsAt(r)
        open()
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width : 400, 400)
    height: Math.min(implicitHeight, (parent ? parent.height : 600) * 0.8)
    x: parent ? (parent.width - width) / 2 : 0
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
    topPadding: 8
    bottomPadding: 8
    leftPadding: 0
    rightPadding: 0
    onOpened: list.forceActiveFocus(Qt.TabFocusReason)
    background: Rectangle {
        color: Theme.surface
        radius: 16
        Rectangle { visible: !sheet.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: 16; color: Theme.surface }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingSmall
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        BottomSheetDragHandle { Layout.alignment: Qt.AlignHCenter }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingLarge
            text: sheet.title
            font.pixelSize: Theme.fontTitleMedium
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Text {
            visible: sheet.commands.length === 0
            Layout.fillWidth: true
            Layout.margins: Theme.spacingLarge
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t("chat_skill_search_empty")
            color: Theme.textMuted
            textFormat: Text.PlainText
        }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            clip: true
            model: sheet.commands
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: sheet.title
            Keys.onReturnPressed: if (currentIndex >= 0) list.choose(currentIndex)
            Keys.onSpacePressed: if (currentIndex >= 0) list.choose(currentIndex)
            function choose(i) {
                sheet.close()
                sheet.bar.chooseCommand(sheet.row, i)
            }
            delegate: AppItemDelegate {
                id: entry
                required property var modelData
                required property int index
                width: ListView.view.width
                highlighted: ListView.isCurrentItem && list.activeFocus
                Accessible.name: modelData.name
                Accessible.description: modelData.description
                onClicked: list.choose(index)
                contentItem: ColumnLayout {
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: entry.modelData.name
                        elide: Text.ElideRight
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                        textFormat: Text.PlainText
                    }
                    Text {
                        visible: text !== ""
                        Layout.fillWidth: true
                        text: entry.modelData.description
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontCaption
                        color: Theme.textMuted
                        textFormat: Text.PlainText
                    }
                }
            }
        }
    }
}
