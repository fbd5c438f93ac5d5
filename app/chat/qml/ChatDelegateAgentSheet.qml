pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat

// Which agent answers this chat for me: my agents, then those shared with
// me, each with its provider. Choosing one closes the sheet and hands the
// chat to it. Up and Down move between the agents, Enter or Space choose.
AppPopup {
    id: sheet
    objectName: "chatDelegateAgentSheet"
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("ai_delegate_pick_agent"))
    property ChatCtrl chat: null
    // Read again when the language changes: the provider texts are translated.
    readonly property var agents: chat && I18n.localeTag !== "" ? chat.delegateAgentChoices : []

    function choose(index) {
        if (index < 0 || index >= sheet.agents.length)
            return
        const id = sheet.agents[index].id
        sheet.close()
        if (sheet.chat)
            sheet.chat.startDelegate(id)
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width : 400, 400)
    x: parent ? (parent.width - width) / 2 : 0
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
    height: Math.min(frame.implicitHeight, (parent ? parent.height : 600) * 0.8)
    onAboutToShow: if (sheet.chat) sheet.chat.reloadDelegateAgents()
    onOpened: {
        rows.currentIndex = 0
        rows.forceActiveFocus(Qt.TabFocusReason)
    }

    background: Rectangle {
        color: Theme.surface
        radius: 16
        Rectangle { visible: !sheet.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: 16; color: Theme.surface }
    }

    BottomSheetFrame {
        id: frame
        heightFactor: 0.8
        Column {
            width: parent.width
            Accessible.role: Accessible.Dialog
            Accessible.name: I18n.t("ai_delegate_pick_agent")
            BottomSheetDragHandle {
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Text {
                x: Theme.spacingLarge
                width: parent.width - 2 * Theme.spacingLarge
                bottomPadding: Theme.spacingSmall
                text: I18n.t("ai_delegate_pick_agent")
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontTitleSmall
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "chatDelegateAgentsEmpty"
                visible: sheet.agents.length === 0
                width: parent.width
                topPadding: Theme.spacingLarge
                bottomPadding: Theme.spacingLarge
                horizontalAlignment: Text.AlignHCenter
                text: I18n.t("ai_agents_empty")
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontBodyLarge
                color: Theme.textSecondary
            }
            ListView {
                id: rows
                objectName: "chatDelegateAgentRows"
                visible: sheet.agents.length > 0
                width: parent.width
                height: Math.min(contentHeight, 6 * 56)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: true
                model: sheet.agents
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("ai_delegate_pick_agent")
                ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("ai_delegate_pick_agent") }
                Keys.onReturnPressed: sheet.choose(currentIndex)
                Keys.onEnterPressed: sheet.choose(currentIndex)
                Keys.onSpacePressed: sheet.choose(currentIndex)

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property var modelData
                    objectName: "chatDelegateAgentRow"
                    width: rows.width
                    height: 56
                    color: hover.hovered ? Theme.surfaceMuted : Theme.surface
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.name
                    Accessible.description: modelData.provider
                    Accessible.selectable: true
                    Accessible.selected: ListView.isCurrentItem
                    HoverHandler { id: hover }
                    TapHandler {
                        onTapped: {
                            rows.currentIndex = row.index
                            sheet.choose(row.index)
                        }
                    }
                    AppAvatar {
                        id: avatar
                        x: Theme.spacingLarge
                        anchors.verticalCenter: parent.verticalCenter
                        size: 36
                        name: row.modelData.name
                        imageUrl: row.modelData.avatarUrl
                        colour: CoreViews.paletteColorFor(row.modelData.id)
                    }
                    Column {
                        x: avatar.x + avatar.width + Theme.spacingMedium
                        width: parent.width - x - Theme.spacingLarge
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontBodyLarge
                            color: Theme.textPrimary
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            text: row.modelData.provider
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontBodySmall
                            color: Theme.textSecondary
                            elide: Text.ElideRight
                        }
                    }
                    FocusRing { focused: row.ListView.isCurrentItem && rows.activeFocus }
                }
            }
            Item { width: 1; height: Theme.spacingSmall }
        }
    }
}
