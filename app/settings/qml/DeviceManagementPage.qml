pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Settings

// "/settings/devices": the devices signed in to the account, this one
// marked; the others can be signed out one by one.
SettingsPageFrame {
    id: page
    objectName: "deviceManagementPage"
    readonly property DeviceManagementController controller: route ? route.object("devices") : null
    title: I18n.t("device_management_title")
    busy: controller !== null && controller.loading
    pullToRefresh: true
    onRefreshRequested: if (controller) controller.refresh()

    // A remove button that was focused is disabled, then gone with its row:
    // the keys, left with the route stack, come back to the page.
    function keepKeys() {
        const focused = page.Window.activeFocusItem
        if (page.StackView.status !== StackView.Active || page.activeFocus)
            return
        for (let p = page.parent; p; p = p.parent) {
            if (p === focused) {
                page.forceActiveFocus()
                return
            }
        }
    }
    Connections {
        target: page.controller
        function onStateChanged() { keysLater.restart() }
    }
    Timer {
        id: keysLater
        interval: 0
        onTriggered: page.keepKeys()
    }

    Rectangle {
        objectName: "devicesEmpty"
        visible: page.controller !== null && !page.controller.loading && page.controller.isEmpty
        width: parent.width
        height: emptyRow.implicitHeight + 32
        radius: Theme.radiusCard
        color: Theme.surface
        border.color: Theme.border
        Row {
            id: emptyRow
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingSmall
            TintedSvgIcon { width: 20; height: 20; asset: "assets/icons/devices.svg"; color: Theme.textSecondary }
            Text {
                text: I18n.t("device_management_empty")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodyLarge
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Repeater {
        model: page.controller !== null && !page.controller.loading ? page.controller : null
        onItemRemoved: keysLater.restart()
        delegate: Rectangle {
            id: card
            required property string sessionId
            required property string deviceId
            required property string platformLabel
            required property bool platformLabelIsKey
            required property string platformIcon
            required property bool online
            required property bool current
            required property string lastSeen
            required property string created
            required property bool removing
            readonly property color tone: online ? Theme.success : Theme.textMuted
            readonly property string label: platformLabelIsKey ? I18n.t(platformLabel) : platformLabel
            objectName: "deviceCard_" + sessionId
            width: parent ? parent.width : 0
            height: layout.implicitHeight + 28
            radius: Theme.radiusCard
            color: Theme.surface
            border.color: Theme.border
            Accessible.role: Accessible.Grouping
            Accessible.name: label

            RowLayout {
                id: layout
                x: 14
                y: 14
                width: card.width - 28
                spacing: Theme.spacingMedium
                SettingsIconTile {
                    Layout.alignment: Qt.AlignTop
                    asset: card.platformIcon === "phone" ? "assets/icons/phone.svg"
                         : card.platformIcon === "android" ? "assets/icons/android.svg"
                         : card.platformIcon === "desktop" ? "assets/icons/desktop.svg"
                         : card.platformIcon === "web" ? "assets/icons/globe.svg" : "assets/icons/devices.svg"
                    tint: card.tone
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Flow {
                        Layout.fillWidth: true
                        spacing: Theme.spacingSmall
                        Text {
                            text: card.label
                            textFormat: Text.PlainText
                            color: Theme.textPrimary
                            font.pixelSize: Theme.fontBodyLarge
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        StatusBadge {
                            text: card.online ? I18n.t("device_management_status_online")
                                              : I18n.t("device_management_status_offline")
                            tone: card.tone
                        }
                        StatusBadge {
                            visible: card.current
                            text: I18n.t("device_management_current_device")
                            tone: Theme.accent
                        }
                    }
                    Repeater {
                        model: [[I18n.t("device_management_device_id"), card.deviceId],
                                [I18n.t("device_management_login_time"), card.created],
                                [I18n.t("device_management_last_seen"), card.lastSeen]]
                        delegate: Text {
                            required property var modelData
                            Layout.fillWidth: true
                            text: modelData[0] + ": " + modelData[1]
                            textFormat: Text.PlainText
                            wrapMode: Text.WrapAnywhere
                            color: Theme.textSecondary
                            font.pixelSize: Theme.fontBodySmall
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
                Item {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: action.implicitWidth
                    implicitHeight: action.implicitHeight
                    DialogButton {
                        id: action
                        objectName: card.current ? "deviceLogout" : "deviceRemove_" + card.sessionId
                        destructive: true
                        enabled: !card.removing
                        text: card.current ? I18n.t("me_logout") : I18n.t("device_management_remove_action")
                        opacity: card.removing ? 0 : 1
                        onClicked: card.current ? page.controller.logoutThisDevice()
                                                : page.controller.removeDevice(card.sessionId)
                    }
                    SettingsSpinner {
                        anchors.centerIn: parent
                        visible: card.removing
                    }
                }
            }
        }
    }

    Text {
        visible: page.controller !== null && !page.controller.loading
        width: parent.width
        leftPadding: Theme.spacingXSmall
        text: I18n.t("device_management_hint")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodySmall
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    AppButton {
        objectName: "devicesRefresh"
        visible: page.controller !== null && !page.controller.loading
        flat: true
        text: I18n.t("common_refresh")
        Accessible.name: text
        font.capitalization: Font.MixedCase
        onClicked: page.controller.refresh()
    }
}
