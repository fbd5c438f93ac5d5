pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// The conversation a forward goes to: a searchable list of every
// conversation, newest first, one of which is picked and confirmed.
AppPopup {
    id: picker
    objectName: "forwardTargetPicker"
    property ChatCtrl ctrl
    property var entries: []
    property string query: ""
    property string selectedSessionId: ""
    readonly property var visibleEntries: ctrl ? ctrl.selection.filterTargets(entries, query) : []
    readonly property bool hasSelection: visibleEntries.some(e => e.sessionId === selectedSessionId)
    signal picked(string sessionId)

    // Opens over the page; false when there is nowhere to forward to.
    function openPicker() {
        if (!ctrl)
            return false
        entries = ctrl.selection.forwardTargets()
        if (entries.length === 0)
            return false
        query = ""
        search.text = ""
        selectedSessionId = ""
        open()
        search.forceActiveFocus()
        return true
    }

    // A row's mark: the style's, with the app's ripple (the software
    // renderer drew the style's at the window's corner). The row takes the
    // keyboard and speaks for it.
    component RowChoice: RadioButton {
        id: choice
        focusPolicy: Qt.NoFocus
        Accessible.ignored: true
        indicator: RadioIndicator {
            x: choice.leftPadding + (choice.availableWidth - width) / 2
            y: choice.topPadding + (choice.availableHeight - height) / 2
            control: choice
            AppRipple {
                x: (parent.width - width) / 2
                y: (parent.height - height) / 2
                width: 28
                height: 28
                z: -1
                anchor: choice
                pressed: choice.pressed
                active: choice.down || choice.visualFocus || choice.hovered
                color: choice.checked ? choice.Material.highlightedRippleColor : choice.Material.rippleColor
            }
        }
    }

    modal: true
    focus: true
    // Escape, a click beside it, the close button and Cancel leave it,
    // forwarding nothing.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    parent: Overlay.overlay
    // A dialog in the middle of the window, clear of its edges.
    width: Math.min(420, (parent ? parent.width : 420) - 2 * Theme.spacingLarge)
    height: Math.min(560, Math.max(240, (parent ? parent.height : 600) - 2 * Theme.spacingLarge))
    x: ((parent ? parent.width : width) - width) / 2
    y: ((parent ? parent.height : height) - height) / 2
    padding: Theme.spacingMedium
    background: Rectangle {
        color: Theme.surface
        radius: 16
    }

    onVisibleEntriesChanged: if (!hasSelection) selectedSessionId = ""
    // A popup has no name of its own to give: its item carries the title.
    Component.onCompleted: contentItem.parent.Accessible.name = I18n.t("chat_forward_pick_target")

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingSmall
        Accessible.role: Accessible.Dialog
        Accessible.name: I18n.t("chat_forward_pick_target")

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall
            TintedSvgIcon { width: 18; height: 18; asset: "assets/icons/forward.svg"; color: Theme.textPrimary }
            Text {
                Layout.fillWidth: true
                text: I18n.t("chat_forward_pick_target")
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                textFormat: Text.PlainText
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            AppToolButton {
                objectName: "forward_target_close"
                Accessible.name: I18n.t("common_close")
                ToolTip.text: I18n.t("common_close")
                ToolTip.visible: hovered
                onClicked: picker.close()
                contentItem: TintedSvgIcon { asset: "assets/icons/close.svg"; width: 20; height: 20; color: Theme.textPrimary }
            }
        }

        TextField {
            id: search
            objectName: "forward_target_search"
            Layout.fillWidth: true
            placeholderText: I18n.t("conversations_search")
            Accessible.name: I18n.t("conversations_search")
            onTextChanged: picker.query = text
            Keys.onDownPressed: targets.forceActiveFocus()
            Keys.onReturnPressed: if (picker.hasSelection) picker.confirm()
        }

        Text {
            visible: picker.visibleEntries.length === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: I18n.t("conversations_no_match")
            color: Theme.textMuted
            textFormat: Text.PlainText
        }

        ListView {
            id: targets
            objectName: "forward_target_list"
            visible: picker.visibleEntries.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: picker.visibleEntries
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("chat_forward_pick_target")
            Keys.onSpacePressed: if (currentItem) picker.selectedSessionId = picker.visibleEntries[currentIndex].sessionId
            Keys.onReturnPressed: {
                if (currentItem)
                    picker.selectedSessionId = picker.visibleEntries[currentIndex].sessionId
                if (picker.hasSelection)
                    picker.confirm()
            }
            delegate: AppItemDelegate {
                id: row
                required property var modelData
                required property int index
                width: ListView.view.width
                height: 58
                text: modelData.title
                Accessible.name: modelData.title + (modelData.preview ? ", " + modelData.preview : "")
                Accessible.role: Accessible.RadioButton
                // Qt 6.4 gives a Control its type's role once a screen reader runs.
                Accessible.onRoleChanged: Accessible.role = Accessible.RadioButton
                Accessible.checkable: true
                Accessible.checked: picker.selectedSessionId === modelData.sessionId
                highlighted: ListView.isCurrentItem
                onClicked: {
                    targets.currentIndex = index
                    picker.selectedSessionId = modelData.sessionId
                }
                // The current row is tinted whether or not the list has the
                // keyboard: the ring tells that it has.
                FocusRing { focused: row.ListView.isCurrentItem && targets.activeFocus; anchors.margins: 0 }
                contentItem: RowLayout {
                    spacing: Theme.spacingSmall
                    AppAvatar {
                        size: 42
                        name: row.modelData.title
                        colour: CoreViews.paletteColorFor(row.modelData.key)
                        imageUrl: row.modelData.avatarUrl
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: row.modelData.title
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            color: Theme.textPrimary
                            textFormat: Text.PlainText
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: row.modelData.preview
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 12
                            color: Theme.textMuted
                            textFormat: Text.PlainText
                        }
                    }
                    // Picked by its mark, the row becomes the current one
                    // too: Return on the list sends to the current row.
                    RowChoice {
                        checked: picker.selectedSessionId === row.modelData.sessionId
                        onClicked: {
                            targets.currentIndex = row.index
                            picker.selectedSessionId = row.modelData.sessionId
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignRight
            spacing: Theme.spacingSmall
            Item { Layout.fillWidth: true }
            DialogButton {
                objectName: "forward_target_cancel"
                text: I18n.t("common_cancel")
                neutral: true
                onClicked: picker.close()
            }
            AppButton {
                id: confirmButton
                objectName: "forward_target_confirm"
                highlighted: true
                text: I18n.t("common_confirm")
                font.capitalization: Font.MixedCase
                enabled: picker.hasSelection
                Accessible.name: text
                onClicked: picker.confirm()
            }
        }
    }

    function confirm() {
        if (!hasSelection)
            return
        const id = selectedSessionId
        close()
        picked(id)
    }
}
