import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Social

// The group's runtime settings: all members muted and members may invite,
// switched here and saved as the changes they are. The invite threshold is
// shown, not edited; a group past it is warned about in red.
FocusScope {
    id: dialog
    objectName: "groupRuntimeSettingsDialog"
    property int dialogId: -1
    property GroupRuntimeSettingsController controller: null
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("chat_group_runtime_settings")

    Component.onCompleted: mutedSwitch.forceActiveFocus()
    Timer {
        id: closer
        interval: 0
        onTriggered: CoreViews.dialogs.close(dialog.dialogId, true)
    }
    Connections {
        target: dialog.controller
        function onCloseRequested() { closer.start() }
    }
    readonly property bool saving: dialog.controller !== null && dialog.controller.saving

    Column {
        id: column
        width: dialog.width
        spacing: Theme.spacingMedium

        Text {
            width: column.width
            text: I18n.t("chat_group_runtime_settings")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        SettingSwitchRow {
            id: mutedSwitch
            objectName: "groupAllMutedSwitch"
            width: column.width
            title: I18n.t("chat_group_all_members_muted")
            subtitle: I18n.t("chat_group_all_members_muted_desc")
            checked: dialog.controller !== null && dialog.controller.allMuted
            waiting: dialog.saving
            onToggled: on => dialog.controller.allMuted = on
        }
        Text {
            objectName: "groupAllMutedHint"
            visible: dialog.controller !== null && dialog.controller.allMuted
            width: column.width
            text: I18n.t("chat_group_all_members_muted_hint")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
        }
        SettingSwitchRow {
            id: inviteSwitch
            objectName: "groupAllowInviteSwitch"
            width: column.width
            title: I18n.t("chat_group_allow_member_invite")
            subtitle: I18n.t("chat_group_allow_member_invite_desc")
            checked: dialog.controller !== null && dialog.controller.allowInvite
            waiting: dialog.saving
            onToggled: on => dialog.controller.allowInvite = on
        }
        Text {
            objectName: "groupInviteThreshold"
            width: column.width
            text: dialog.controller ? dialog.controller.thresholdText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
        }
        Text {
            objectName: "groupInviteThresholdWarning"
            visible: text !== ""
            width: column.width
            text: dialog.controller ? dialog.controller.warningText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.error
            font.pixelSize: Theme.fontBodySmall
        }

        Row {
            anchors.right: parent.right
            spacing: Theme.spacingSmall
            DialogButton {
                objectName: "groupRuntimeSettingsCancel"
                neutral: true
                waiting: dialog.saving
                text: I18n.t("common_cancel")
                onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
            }
            DialogButton {
                objectName: "groupRuntimeSettingsSave"
                waiting: dialog.saving
                text: dialog.saving ? "" : I18n.t("common_save")
                Accessible.name: I18n.t("common_save")
                onClicked: dialog.controller.save()
                BusyIndicatorRing {
                    anchors.centerIn: parent
                    scale: 16 / 36
                    color: Theme.accent
                    visible: dialog.saving
                }
            }
        }
    }
}
