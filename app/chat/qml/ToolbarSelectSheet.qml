pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// The option sheet of an agent toolbar item with many options: a title, a
// search over the options' labels and ids, and the options with the current
// one marked. Choosing an option closes the sheet and reports it.
AppPopup {
    id: sheet
    objectName: "toolbarSelectSheet"
    // Screen readers announce the popup by this name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => sheet.title)
    property alias title: sheetState.title
    property alias options: sheetState.options
    property alias currentValue: sheetState.currentValue
    signal optionSelected(string optionId)

    readonly property ToolbarSelectSheetState sheetState: ToolbarSelectSheetState {
        id: sheetState
        onSelected: optionId => {
            sheet.close()
            sheet.optionSelected(optionId)
        }
    }

    modal: true
    focus: true
    parent: Overlay.overlay
    width: Math.min(400, parent ? parent.width : 400)
    height: Math.min(implicitHeight, (parent ? parent.height : 600) * 0.72)
    x: ((parent ? parent.width : width) - width) / 2
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
    topPadding: 8
    bottomPadding: 8
    leftPadding: Theme.spacingMedium
    rightPadding: Theme.spacingMedium
    background: Rectangle {
        color: Theme.surface
        radius: 16
        Rectangle { visible: !sheet.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: 16; color: Theme.surface }
    }
    onOpened: {
        search.text = ""
        search.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingSmall
        Accessible.role: Accessible.Dialog
        Accessible.name: sheetState.title

        BottomSheetDragHandle { Layout.alignment: Qt.AlignHCenter }

        Text {
            Layout.fillWidth: true
            text: sheetState.title
            font.pixelSize: 15
            font.weight: Font.Bold
            color: Theme.textPrimary
            elide: Text.ElideRight
            textFormat: Text.PlainText
            Accessible.ignored: true
        }

        TextField {
            id: search
            objectName: "toolbar_select_search"
            Layout.fillWidth: true
            placeholderText: I18n.t("chat_skill_search_hint")
            Accessible.name: I18n.t("chat_skill_search_hint")
            leftPadding: 32
            rightPadding: clearButton.visible ? 32 : 8
            onTextChanged: sheetState.query = text
            Keys.onDownPressed: optionList.forceActiveFocus()
            TintedSvgIcon {
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                asset: "assets/icons/search.svg"
                color: Theme.textMuted
            }
            AppToolButton {
                id: clearButton
                visible: search.text !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                Accessible.name: I18n.t("common_clear")
                ToolTip.text: I18n.t("common_clear")
                ToolTip.visible: hovered
                icon.source: "qrc:/assets/icons/close.svg"
                icon.width: 14
                icon.height: 14
                onClicked: search.text = ""
            }
        }

        Text {
            visible: sheetState.visibleOptions.length === 0
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingMedium
            Layout.bottomMargin: Theme.spacingMedium
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t("chat_skill_search_empty")
            color: Theme.textMuted
            textFormat: Text.PlainText
        }

        ListView {
            id: optionList
            objectName: "toolbar_select_options"
            visible: sheetState.visibleOptions.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            clip: true
            model: sheetState.visibleOptions
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: sheetState.title
            Keys.onReturnPressed: if (currentIndex >= 0) sheetState.choose(sheetState.visibleOptions[currentIndex].id)
            Keys.onSpacePressed: if (currentIndex >= 0) sheetState.choose(sheetState.visibleOptions[currentIndex].id)
            delegate: AppItemDelegate {
                id: optionRow
                required property var modelData
                required property int index
                width: ListView.view.width
                enabled: !modelData.disabled
                highlighted: ListView.isCurrentItem && optionList.activeFocus
                text: modelData.label
                Accessible.name: modelData.label
                Accessible.role: Accessible.RadioButton
                // Qt 6.4 gives a Control its type's role once a screen reader runs.
                Accessible.onRoleChanged: Accessible.role = Accessible.RadioButton
                Accessible.checkable: true
                Accessible.checked: modelData.selected
                onClicked: sheetState.choose(modelData.id)
                contentItem: RowLayout {
                    spacing: Theme.spacingSmall
                    Rectangle {
                        width: 18
                        height: 18
                        radius: 9
                        color: optionRow.modelData.selected ? Theme.accent : Theme.surface
                        border.width: optionRow.modelData.selected ? 0 : 1.5
                        border.color: optionRow.modelData.disabled ? Theme.textDisabled : Theme.textMuted
                        TintedSvgIcon {
                            anchors.centerIn: parent
                            visible: optionRow.modelData.selected
                            width: 12
                            height: 12
                            asset: "assets/icons/check.svg"
                            color: Theme.onAccentFill
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: optionRow.modelData.label
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.weight: optionRow.modelData.selected ? Font.DemiBold : Font.Normal
                        color: optionRow.modelData.disabled ? Theme.textDisabled : Theme.textPrimary
                        textFormat: Text.PlainText
                    }
                }
            }
        }
    }
}
