pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Settings

// "/settings/webhook-integrations": every webhook of the user's sessions,
// each with its chat, its usage document and its deletion.
SettingsPageFrame {
    id: page
    objectName: "webhookIntegrationsPage"
    readonly property WebhookIntegrationsController controller: route ? route.object("webhookIntegrations") : null
    title: I18n.t("settings_webhook_integrations")
    busy: controller !== null && controller.loading
    pullToRefresh: true
    onRefreshRequested: if (controller) controller.refresh()

    Text {
        objectName: "webhookIntegrationsEmpty"
        visible: page.controller !== null && !page.controller.loading && listRepeater.count === 0
        width: parent.width
        topPadding: 32
        horizontalAlignment: Text.AlignHCenter
        text: I18n.t("chat_webhook_empty")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodyLarge
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Repeater {
        id: listRepeater
        model: page.controller !== null && !page.controller.loading ? page.controller : null
        delegate: Rectangle {
            id: row
            required property string webhookId
            required property string title
            required property string created
            required property string url
            objectName: "webhookRow_" + webhookId
            width: parent ? parent.width : 0
            height: layout.implicitHeight + 24
            radius: Theme.radiusCard
            color: Theme.surface
            border.color: Theme.border
            RowLayout {
                id: layout
                x: 14
                y: 12
                width: row.width - 28
                spacing: Theme.spacingSmall
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        id: titleLink
                        objectName: "webhookOpenChat"
                        Layout.fillWidth: true
                        text: row.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.notice
                        font.pixelSize: Theme.fontBodyLarge
                        font.weight: Font.DemiBold
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Link
                        Accessible.name: text
                        Accessible.onPressAction: page.controller.openChat(row.webhookId)
                        Keys.onReturnPressed: page.controller.openChat(row.webhookId)
                        Keys.onSpacePressed: page.controller.openChat(row.webhookId)
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: page.controller.openChat(row.webhookId)
                        }
                        FocusRing {}
                    }
                    Text {
                        Layout.fillWidth: true
                        text: I18n.t("settings_webhook_created_label") + ": " + row.created
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontBodySmall
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.url
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textSecondary
                        font.pixelSize: 12
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                AppToolButton {
                    id: copyButton
                    objectName: "webhookCopy"
                    Accessible.name: I18n.t("settings_webhook_copy_url")
                    ToolTip.visible: hovered
                    ToolTip.text: I18n.t("settings_webhook_copy_url")
                    TintedSvgIcon { anchors.centerIn: parent; width: 18; height: 18; asset: "assets/icons/copy.svg"; color: Theme.textSecondary }
                    onClicked: page.controller.copy(row.webhookId)
                }
                DialogButton {
                    objectName: "webhookDelete"
                    destructive: true
                    text: I18n.t("settings_webhook_delete")
                    onClicked: page.controller.remove(row.webhookId)
                }
            }
        }
    }
}
