pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// What an empty chat shows: an invitation to write and, in a private chat
// with an agent that works in a folder, the folders recently used with it.
// While someone is composing or the agent works, the list's activity line
// speaks instead.
Flickable {
    id: empty
    objectName: "chatEmptyView"
    property ChatCtrl ctrl
    property real textScale: 1.0
    readonly property string agentId: ctrl ? ctrl.actions.quickBindAgentId : ""
    // Read again after every bind (a bind remembers its folder).
    property int entriesRevision: 0
    readonly property var entries: entriesRevision >= 0 && agentId !== "" && ctrl ? ctrl.actions.quickBindEntries() : []
    // The quick bind panel's reveal delay has passed.
    property bool revealed: false

    Timer {
        interval: 500
        running: empty.visible && empty.agentId !== "" && !empty.revealed
        onTriggered: empty.revealed = true
    }
    Connections {
        target: empty.ctrl ? empty.ctrl.actions : null
        function onQuickBindChanged() { empty.entriesRevision++ }
    }

    contentHeight: Math.max(height, column.implicitHeight + 48)
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    ColumnLayout {
        id: column
        width: Math.min(empty.width - 48, 360)
        x: (empty.width - width) / 2
        y: Math.max(24, (empty.height - implicitHeight) / 2)
        spacing: Theme.spacingSmall

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 56
            height: 56
            radius: 28
            color: Theme.accentSurface
            TintedSvgIcon { anchors.centerIn: parent; width: 26; height: 26; asset: "assets/icons/chat.svg"; color: Theme.accent }
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            objectName: "chatEmptyTitle"
            text: I18n.t("chat_empty")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 15 * empty.textScale
            font.weight: Font.DemiBold
            // On the chat's background: an ink that reads on its colour.
            color: empty.ctrl ? empty.ctrl.backgroundInk : Theme.textPrimary
            textFormat: Text.PlainText
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: I18n.t("chat_empty_hint")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.pixelSize: 13 * empty.textScale
            color: empty.ctrl ? empty.ctrl.backgroundSecondaryInk : Theme.textSecondary
            textFormat: Text.PlainText
        }

        // The quick bind panel: in a private chat with an agent that works
        // in a folder, shown half a second after the chat turns out empty
        // (no flash while a chat opens), with or without recent folders.
        Item {
            id: quickBindSlot
            objectName: "chat_quick_bind_directory_panel"
            // Made the first time it shows: most empty chats never offer it.
            readonly property Item content: quickBindPart.item
            visible: empty.revealed && empty.agentId !== ""
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingMedium
            implicitHeight: content ? content.implicitHeight : 0
            FirstShowPart {
                id: quickBindPart
                when: quickBindSlot.visible
                into: quickBindSlot
                Rectangle {
                    id: quickBind
                    readonly property QuickBindPanelState panelState: empty.ctrl ? empty.ctrl.actions.quickBindPanel : null
                    readonly property bool busy: panelState !== null && panelState.isBinding
                    width: parent ? parent.width : 0
                    implicitHeight: panel.implicitHeight + 2 * Theme.spacingMedium
                    radius: 12
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.border
                    ColumnLayout {
                        id: panel
                        anchors.fill: parent
                        anchors.margins: Theme.spacingMedium
                        spacing: 4
                        RowLayout {
                            spacing: Theme.spacingSmall
                            TintedSvgIcon { width: 18; height: 18; asset: "assets/icons/folder.svg"; color: Theme.accent }
                            Text {
                                Layout.fillWidth: true
                                text: I18n.t("chat_quick_bind_title")
                                font.pixelSize: 14 * empty.textScale
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                                textFormat: Text.PlainText
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: I18n.t("chat_quick_bind_subtitle")
                            font.pixelSize: 12 * empty.textScale
                            color: Theme.textMuted
                            textFormat: Text.PlainText
                        }
                        ListView {
                            id: recentList
                            objectName: "chat_quick_bind_recent_list"
                            visible: count > 0
                            Layout.fillWidth: true
                            Layout.preferredHeight: Math.min(contentHeight, 240)
                            interactive: contentHeight > 240
                            clip: true
                            spacing: 4
                            model: empty.entries
                            Accessible.role: Accessible.List
                            Accessible.name: I18n.t("chat_quick_bind_title")
                            ScrollBar.vertical: ScrollBar {
                                policy: recentList.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                                Accessible.name: I18n.t("chat_quick_bind_title")
                            }
                            delegate: AppItemDelegate {
                                id: entry
                                required property var modelData
                                readonly property bool bindingHere: quickBind.busy && quickBind.panelState.bindingPath === modelData.path
                                objectName: "chat_quick_bind_entry_" + modelData.path
                                width: ListView.view.width
                                // While a bind runs the entries wait: faded, they take no
                                // press but keep the keyboard (a disabled one gave it up).
                                // The folder being bound shows a ring.
                                readonly property bool available: !quickBind.busy
                                text: modelData.label
                                Accessible.name: modelData.label + ", " + modelData.path
                                Accessible.description: available ? "" : I18n.t("common_please_wait")
                                ToolTip.visible: hovered && modelData.path !== modelData.label
                                ToolTip.text: modelData.path
                                ToolTip.delay: 600
                                Keys.onPressed: event => entryGuard.refusePress(event)
                                Keys.onReleased: event => entryGuard.refuseRelease(event)
                                onClicked: if (available) quickBind.panelState.bindRecent(modelData.path)
                                BusyPressGuard {
                                    id: entryGuard
                                    busy: !entry.available
                                }
                                contentItem: RowLayout {
                                    spacing: Theme.spacingSmall
                                    TintedSvgIcon { width: 18; height: 18; asset: "assets/icons/folder.svg"; color: Theme.textSecondary }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 0
                                        Text {
                                            Layout.fillWidth: true
                                            text: entry.modelData.label
                                            elide: Text.ElideRight
                                            font.pixelSize: 13 * empty.textScale
                                            font.weight: Font.Medium
                                            color: entry.available ? Theme.textPrimary : Theme.textDisabled
                                            textFormat: Text.PlainText
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: entry.modelData.path
                                            elide: Text.ElideMiddle
                                            font.pixelSize: 11 * empty.textScale
                                            color: entry.available ? Theme.textMuted : Theme.textDisabled
                                            textFormat: Text.PlainText
                                        }
                                    }
                                    BusyIndicator {
                                        objectName: "chat_quick_bind_entry_progress"
                                        visible: entry.bindingHere
                                        running: visible
                                        Layout.preferredWidth: 20
                                        Layout.preferredHeight: 20
                                    }
                                }
                            }
                        }
                        AppButton {
                            id: browseButton
                            objectName: "chat_quick_bind_pick_button"
                            Layout.topMargin: 4
                            flat: true
                            waiting: quickBind.busy
                            icon.source: "qrc:/assets/icons/folder.svg"
                            text: I18n.t("chat_message_card_agent_open_session_browse")
                            font.pixelSize: 13 * empty.textScale
                            font.capitalization: Font.MixedCase
                            Accessible.name: text
                            onClicked: quickBind.panelState.browse()
                        }
                    }
                }
            }
        }
    }
}
