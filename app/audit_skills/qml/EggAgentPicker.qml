pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu

// The agents an egg can go to, by their labels, the chosen one checked and
// centred in view as the sheet opens; picking a row closes the sheet.
AppPopup {
    id: sheet
    objectName: "eggAgentPicker"
    property var rows: []
    property string selectedId: ""
    signal picked(string id)

    function openWith(candidates, selected) {
        const sorted = candidates.slice()
        sorted.sort((a, b) => a.label < b.label ? -1 : (a.label > b.label ? 1 : 0))
        rows = sorted
        selectedId = selected
        open()
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width : 400, 400)
    height: Math.min(implicitHeight, (parent ? parent.height : 600) * 0.7)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
    topPadding: 8
    bottomPadding: 8
    leftPadding: 0
    rightPadding: 0
    onOpened: {
        let index = -1
        for (let i = 0; i < rows.length; ++i)
            if (String(rows[i].id).trim() === selectedId.trim()) index = i
        list.currentIndex = Math.max(0, index)
        if (index >= 0) {
            const offset = index * 56 - (list.height - 56) / 2
            list.contentY = Math.max(0, Math.min(offset, list.contentHeight - list.height))
        }
        list.forceActiveFocus(Qt.TabFocusReason)
    }
    background: Rectangle {
        color: Theme.surface
        radius: 16
        Rectangle { visible: !sheet.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: 16; color: Theme.surface }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingSmall
        BottomSheetDragHandle { Layout.alignment: Qt.AlignHCenter }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingLarge
            text: I18n.t("eggs_pond_select_agent_label")
            font.pixelSize: Theme.fontTitleMedium
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            textFormat: Text.PlainText
        }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            clip: true
            model: sheet.rows
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("eggs_pond_select_agent_label")
            Keys.onReturnPressed: list.pick(currentIndex)
            Keys.onSpacePressed: list.pick(currentIndex)
            Keys.onEscapePressed: sheet.close()
            function pick(i) {
                if (i < 0 || i >= sheet.rows.length) return
                const id = sheet.rows[i].id
                sheet.close()
                sheet.picked(id)
            }
            delegate: AppItemDelegate {
                id: option
                required property var modelData
                required property int index
                readonly property bool chosen: String(modelData.id).trim() === sheet.selectedId.trim()
                objectName: "egg_market_agent_option_" + modelData.id
                width: ListView.view.width
                height: 56
                highlighted: ListView.isCurrentItem && list.activeFocus
                Accessible.name: modelData.label
                Accessible.checkable: true
                Accessible.checked: chosen
                onClicked: list.pick(index)
                contentItem: RowLayout {
                    Text {
                        Layout.fillWidth: true
                        text: option.modelData.label
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textPrimary
                        textFormat: Text.PlainText
                    }
                    TintedSvgIcon {
                        visible: option.chosen
                        width: 18
                        height: 18
                        asset: "assets/icons/check.svg"
                        color: Theme.accent
                    }
                }
            }
        }
    }
}
