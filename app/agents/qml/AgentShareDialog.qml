pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Agents

// The agent sharing dialog: who the agent is shared with, each with a remove
// button, and "add" which turns the dialog into the friend picker (Escape or
// the back button returns). A list that could not be read offers a retry.
Item {
    id: root
    objectName: "agentShareDialog"
    property int dialogId: -1
    property AgentShareController controller: null
    property bool picking: false
    property var candidates: []
    implicitHeight: (picking ? picker.implicitHeight : main.implicitHeight) + Theme.spacingSmall
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("ai_agent_share_title").arg(controller ? controller.agentName : "")

    function openPicker() {
        candidates = controller ? controller.candidates() : []
        picking = true
        pickerList.forceActiveFocus()
    }
    function closePicker() {
        picking = false
        addButton.forceActiveFocus()
    }
    Keys.onEscapePressed: event => {
        if (picking) {
            closePicker()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }
    Component.onCompleted: addButton.forceActiveFocus()

    Column {
        id: main
        width: parent.width
        visible: !root.picking
        spacing: Theme.spacingMedium

        Item {
            width: parent.width
            height: Math.max(title.implicitHeight, addButton.implicitHeight)
            Text {
                id: title
                anchors.left: parent.left
                anchors.right: addButton.left
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: I18n.t("ai_agent_share_title").arg(root.controller ? root.controller.agentName : "")
                color: Theme.textPrimary
                font.pixelSize: 16
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            AgentTextButton {
                id: addButton
                objectName: "agentShareAdd"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t("ai_agent_share_add")
                iconAsset: "assets/icons/person_add.svg"
                enabled: root.controller !== null && !root.controller.loadFailed
                waiting: root.controller !== null && root.controller.busy
                onClicked: root.openPicker()
            }
        }

        Rectangle {
            width: parent.width
            height: notice.implicitHeight + 2 * Theme.spacingMedium
            radius: 8
            color: Qt.alpha(Theme.accent, 0.06)
            border.color: Qt.alpha(Theme.accent, 0.25)
            TintedSvgIcon {
                id: noticeIcon
                x: Theme.spacingMedium
                y: Theme.spacingMedium
                width: 18
                height: 18
                asset: "assets/icons/info.svg"
                color: Theme.accent
            }
            Text {
                id: notice
                anchors.left: noticeIcon.right
                anchors.leftMargin: Theme.spacingSmall
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingMedium
                y: Theme.spacingMedium
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.4
                text: I18n.t("ai_agent_share_notice")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Rectangle { width: parent.width; height: 1; color: Theme.divider }

        BusyIndicator {
            objectName: "agentShareLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.controller !== null && root.controller.loading
            running: visible
            Accessible.name: I18n.t("a11y_agents_loading")
        }

        Column {
            objectName: "agentShareLoadFailed"
            width: parent.width
            spacing: Theme.spacingSmall
            visible: root.controller !== null && !root.controller.loading && root.controller.loadFailed
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: I18n.t("ai_agent_share_load_failed")
                color: Theme.error
                font.pixelSize: Theme.fontBodyMedium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AgentTextButton {
                objectName: "agentShareRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: I18n.t("common_retry")
                iconAsset: "assets/icons/refresh.svg"
                onClicked: root.controller.reload()
            }
        }

        Text {
            objectName: "agentShareEmpty"
            width: parent.width
            visible: root.controller !== null && !root.controller.loading && !root.controller.loadFailed
                     && root.controller.rows.length === 0
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_share_empty")
            color: Theme.textMuted
            font.pixelSize: Theme.fontBodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Column {
            width: parent.width
            visible: root.controller !== null && !root.controller.loading && !root.controller.loadFailed
            Repeater {
                id: shareRows
                model: root.controller ? root.controller.rows : []
                // A row removed while its button held the keyboard (a share
                // ended from it) hands the keyboard to the row now in its
                // place, else to Add: it went to nothing in the dialog.
                onItemRemoved: (index, item) => {
                    if (!item.activeFocus && !(item.removeButton && item.removeButton.activeFocus))
                        return
                    Qt.callLater(() => {
                        const next = shareRows.count > 0 ? shareRows.itemAt(Math.min(index, shareRows.count - 1)) : null
                        const target = next ? next.removeButton : addButton
                        target.forceActiveFocus(Qt.TabFocusReason)
                    })
                }
                delegate: Item {
                    id: shareRow
                    required property var modelData
                    objectName: "agentShareRow"
                    property string userId: modelData.userId
                    readonly property Item removeButton: remove
                    width: parent.width
                    height: 52
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.name
                    AppAvatar {
                        id: avatar
                        anchors.verticalCenter: parent.verticalCenter
                        size: 36
                        name: shareRow.modelData.letter
                        imageUrl: shareRow.modelData.avatarUrl
                        colour: CoreViews.paletteColorFor(shareRow.modelData.userId)
                        Accessible.ignored: true
                    }
                    Text {
                        anchors.left: avatar.right
                        anchors.leftMargin: Theme.spacingMedium
                        anchors.right: remove.left
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        text: shareRow.modelData.name
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontBodyLarge
                        Accessible.ignored: true
                    }
                    AgentTextButton {
                        id: remove
                        objectName: "agentShareRemove"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        iconAsset: "assets/icons/delete.svg"
                        tint: Theme.error
                        Accessible.name: I18n.t("ai_agent_share_remove").arg(shareRow.modelData.name)
                        ToolTip.visible: hovered || visualFocus
                        ToolTip.text: Accessible.name
                        ToolTip.delay: 500
                        enabled: root.controller !== null
                        waiting: root.controller !== null && root.controller.busy
                        onClicked: root.controller.stopSharingWith(shareRow.modelData.userId)
                    }
                }
            }
        }
    }

    // The friend picker.
    Column {
        id: picker
        objectName: "agentSharePicker"
        width: parent.width
        visible: root.picking
        spacing: Theme.spacingMedium
        Row {
            spacing: Theme.spacingSmall
            AgentTextButton {
                objectName: "agentSharePickerBack"
                iconAsset: "assets/icons/chevron_left.svg"
                Accessible.name: I18n.t("a11y_back")
                onClicked: root.closePicker()
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: I18n.t("ai_agent_share_picker_title")
                color: Theme.textPrimary
                font.pixelSize: 16
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Text {
            objectName: "agentSharePickerEmpty"
            width: parent.width
            visible: root.candidates.length === 0
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_share_picker_empty")
            color: Theme.textMuted
            font.pixelSize: Theme.fontBodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ListView {
            id: pickerList
            objectName: "agentSharePickerList"
            width: parent.width
            height: Math.min(contentHeight, 360)
            visible: root.candidates.length > 0
            clip: true
            model: root.candidates
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("ai_agent_share_picker_title")
            Keys.onReturnPressed: if (currentIndex >= 0) pick(root.candidates[currentIndex].userId)
            Keys.onEnterPressed: if (currentIndex >= 0) pick(root.candidates[currentIndex].userId)
            Keys.onSpacePressed: if (currentIndex >= 0) pick(root.candidates[currentIndex].userId)
            function pick(userId) {
                root.closePicker()
                root.controller.shareWith(userId)
            }
            delegate: Rectangle {
                id: candidate
                required property var modelData
                required property int index
                objectName: "agentShareCandidate"
                property string userId: modelData.userId
                width: ListView.view.width
                height: 52
                radius: Theme.radiusSmall
                color: hover.hovered || ListView.isCurrentItem && ListView.view.activeFocus ? Theme.surfaceMuted
                                                                                              : Theme.transparent
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.name
                AppAvatar {
                    id: candidateAvatar
                    x: Theme.spacingSmall
                    anchors.verticalCenter: parent.verticalCenter
                    size: 36
                    name: candidate.modelData.letter
                    imageUrl: candidate.modelData.avatarUrl
                    colour: CoreViews.paletteColorFor(candidate.modelData.userId)
                    Accessible.ignored: true
                }
                Text {
                    anchors.left: candidateAvatar.right
                    anchors.leftMargin: Theme.spacingMedium
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: candidate.modelData.name
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontBodyLarge
                    Accessible.ignored: true
                }
                HoverHandler { id: hover }
                TapHandler { onTapped: pickerList.pick(candidate.modelData.userId) }
            }
        }
    }
}
