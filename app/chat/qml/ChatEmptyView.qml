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
    readonly property var entries: agentId !== "" && ctrl ? ctrl.actions.quickBindEntries() : []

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
            color: Theme.textPrimary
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
            color: Theme.textSecondary
            textFormat: Text.PlainText
        }

        // The quick bind panel: shown once there is something to pick.
        Rectangle {
            objectName: "chat_quick_bind_directory_panel"
            visible: empty.entries.length > 0
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingMedium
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
                Text {
                    text: I18n.t("chat_quick_bind_title")
                    font.pixelSize: 14 * empty.textScale
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                    textFormat: Text.PlainText
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: I18n.t("chat_quick_bind_subtitle")
                    font.pixelSize: 12 * empty.textScale
                    color: Theme.textMuted
                    textFormat: Text.PlainText
                }
                Repeater {
                    model: empty.entries
                    ItemDelegate {
                        id: entry
                        required property var modelData
                        objectName: "chat_quick_bind_entry_" + modelData.path
                        Layout.fillWidth: true
                        enabled: !empty.ctrl.actions.binding
                        text: modelData.label
                        Accessible.name: modelData.label + ", " + modelData.path
                        onClicked: empty.ctrl.actions.bindDirectory(modelData.path)
                        contentItem: ColumnLayout {
                            spacing: 0
                            Text {
                                Layout.fillWidth: true
                                text: entry.modelData.label
                                elide: Text.ElideRight
                                font.pixelSize: 13 * empty.textScale
                                font.weight: Font.Medium
                                color: Theme.textPrimary
                                textFormat: Text.PlainText
                            }
                            Text {
                                Layout.fillWidth: true
                                text: entry.modelData.path
                                elide: Text.ElideMiddle
                                font.pixelSize: 11 * empty.textScale
                                color: Theme.textMuted
                                textFormat: Text.PlainText
                            }
                        }
                    }
                }
            }
        }
    }
}
