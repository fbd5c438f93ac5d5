pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Settings

// The webhooks of one chat: create (permanent, or until a chosen day and
// time), and for each its address, times and status, its usage document
// (help, copy) and its deletion.
ColumnLayout {
    id: dialog
    objectName: "chatWebhooksDialog"
    property int dialogId: -1
    property ChatWebhooksDialogController controller: null
    property bool picking: false
    readonly property var constraints: CoreViews.dialogSizeConstraints(2, Window.width > 0 ? Window.width : 800,
                                                                         Window.height > 0 ? Window.height : 600)
    width: Math.min(640, constraints["maxWidth"])
    spacing: 8
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("chat_webhook_manage")

    Text {
        Layout.fillWidth: true
        text: I18n.t("chat_webhook_manage")
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.fontSection
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            Layout.fillWidth: true
            text: I18n.t("chat_webhook_expire_permanent")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: Theme.fontBodyLarge
            Accessible.ignored: true
        }
        SettingsSwitch {
            objectName: "webhookPermanent"
            checked: dialog.controller ? dialog.controller.permanent : true
            Accessible.name: I18n.t("chat_webhook_expire_permanent")
            onToggled: dialog.controller.permanent = checked
        }
        DialogButton {
            id: pickButton
            objectName: "webhookPickExpiry"
            visible: dialog.controller !== null && !dialog.controller.permanent
            text: dialog.controller ? dialog.controller.expiryText : ""
            // Enter opens the picker too (the dialog would take it otherwise).
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: {
                // The range as of now: the dialog may have stood open for days.
                if (dialog.controller) {
                    expiry.firstDate = dialog.controller.firstDate()
                    expiry.lastDate = dialog.controller.lastDate()
                    expiry.initialDate = dialog.controller.initialDate()
                }
                expiry.reset()
                dialog.picking = true
                expiry.focusDays()
            }
        }
        SettingsFilledButton {
            objectName: "webhookCreate"
            enabled: dialog.controller !== null && !dialog.controller.creating
            text: dialog.controller && dialog.controller.creating ? I18n.t("common_loading") : I18n.t("chat_webhook_create")
            onClicked: dialog.controller.create()
        }
    }

    WebhookExpiryPicker {
        id: expiry
        Layout.fillWidth: true
        visible: dialog.picking
        onDone: (day, hour, minute) => {
            dialog.controller.chooseExpiry(day, hour, minute)
            dialog.picking = false
            pickButton.forceActiveFocus()
        }
        onCancelled: {
            dialog.picking = false
            pickButton.forceActiveFocus()
        }
    }

    SettingsSpinner {
        Layout.alignment: Qt.AlignHCenter
        visible: dialog.controller !== null && dialog.controller.loading
        size: 28
    }
    Text {
        objectName: "webhooksEmpty"
        Layout.fillWidth: true
        // The picker stands in the list's place while it is open: both did
        // not fit a window of 720 px.
        visible: dialog.controller !== null && !dialog.controller.loading && dialog.controller.isEmpty && !dialog.picking
        horizontalAlignment: Text.AlignHCenter
        topPadding: 16
        bottomPadding: 16
        text: I18n.t("chat_webhook_empty")
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodyLarge
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    ListView {
        id: list
        objectName: "webhookList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(380, contentHeight)
        visible: dialog.controller !== null && !dialog.controller.loading && !dialog.controller.isEmpty && !dialog.picking
        clip: true
        spacing: 10
        model: dialog.controller
        ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("chat_webhook_manage") }
        delegate: Rectangle {
            id: card
            required property string webhookId
            required property string url
            required property string created
            required property string lastUsed
            required property string expires
            required property bool expired
            objectName: "webhookCard_" + webhookId
            width: ListView.view.width
            height: cardColumn.implicitHeight + 20
            radius: 10
            color: Theme.surface
            border.color: Theme.border
            ColumnLayout {
                id: cardColumn
                x: 12
                y: 10
                width: card.width - 24
                spacing: 6
                TextEdit {
                    Layout.fillWidth: true
                    text: card.url
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: Theme.fontBodySmall
                    color: Theme.textPrimary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: card.url
                }
                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 16
                    rowSpacing: 4
                    Repeater {
                        model: [
                            [I18n.t("chat_webhook_created_at"), card.created, false],
                            [I18n.t("chat_webhook_last_used_at"), card.lastUsed !== "" ? card.lastUsed : I18n.t("chat_webhook_never_used"), false],
                            [I18n.t("chat_webhook_expires_at"), card.expires !== "" ? card.expires : I18n.t("chat_webhook_expire_never"), false],
                            [I18n.t("chat_webhook_status"), card.expired ? I18n.t("chat_webhook_status_expired") : I18n.t("chat_webhook_status_active"), true]
                        ]
                        delegate: Column {
                            required property var modelData
                            Layout.fillWidth: true
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData[0] + ": " + modelData[1]
                            Text {
                                text: parent.modelData[0]
                                textFormat: Text.PlainText
                                color: Theme.textSecondary
                                opacity: 0.8
                                font.pixelSize: 11
                                Accessible.ignored: true
                            }
                            Text {
                                text: parent.modelData[1]
                                textFormat: Text.PlainText
                                color: parent.modelData[2] ? (card.expired ? Theme.errorText : Theme.accent) : Theme.textPrimary
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                Accessible.ignored: true
                            }
                        }
                    }
                }
                Row {
                    Layout.alignment: Qt.AlignRight
                    spacing: 4
                    DialogButton {
                        objectName: "webhookHelp"
                        text: I18n.t("chat_webhook_help")
                        onClicked: dialog.controller.openHelp(card.webhookId)
                    }
                    DialogButton {
                        objectName: "webhookCopyDoc"
                        text: I18n.t("chat_webhook_copy")
                        onClicked: dialog.controller.copyHelp(card.webhookId)
                    }
                    DialogButton {
                        objectName: "webhookRemove"
                        destructive: true
                        text: I18n.t("common_delete")
                        onClicked: dialog.controller.remove(card.webhookId)
                    }
                }
            }
        }
    }

    DialogButton {
        objectName: "webhooksClose"
        Layout.alignment: Qt.AlignRight
        neutral: true
        text: I18n.t("chat_webhook_close")
        onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
    }
}
