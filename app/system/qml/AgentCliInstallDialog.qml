import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.System

// Installs the program of one agent client: the prerequisite check, then
// the connector's installation, each step shown with its icon, status line,
// progress and detail. A client installed by a downloaded script gets its
// command to copy instead. Close closes it in every phase.
Column {
    id: dialog
    objectName: "agentCliInstallDialog"
    property int dialogId: -1
    property string typeId: ""
    readonly property CliInstallDialogState install: SystemViews.cliInstall(typeId, dialog)
    readonly property int phase: install ? install.phase : CliInstallDialogState.Idle
    spacing: 12
    Accessible.role: Accessible.Dialog
    Accessible.name: install ? install.title : ""
    Component.onCompleted: startButton.forceActiveFocus()

    Row {
        spacing: 10
        TintedSvgIcon {
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            asset: "assets/icons/download.svg"
            color: Theme.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.install ? dialog.install.title : ""
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Item {
        width: parent.width
        height: 36
        TintedSvgIcon {
            anchors.centerIn: parent
            width: 36
            height: 36
            visible: dialog.phase === CliInstallDialogState.Idle || dialog.phase === CliInstallDialogState.PrerequisiteMissing
                     || dialog.phase === CliInstallDialogState.Done || dialog.phase === CliInstallDialogState.Error
                     || dialog.phase === CliInstallDialogState.CopyCommand
            asset: dialog.phase === CliInstallDialogState.PrerequisiteMissing ? "assets/icons/warning.svg"
                   : dialog.phase === CliInstallDialogState.Done ? "assets/icons/check.svg"
                   : dialog.phase === CliInstallDialogState.Error ? "assets/icons/error.svg"
                   : dialog.phase === CliInstallDialogState.CopyCommand ? "assets/icons/toolbar_terminal.svg"
                   : "assets/icons/download.svg"
            color: dialog.phase === CliInstallDialogState.PrerequisiteMissing ? Theme.warning
                   : dialog.phase === CliInstallDialogState.Done ? Theme.success
                   : dialog.phase === CliInstallDialogState.Error ? Theme.error : Theme.accent
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: 36
            height: 36
            visible: dialog.phase === CliInstallDialogState.Checking || dialog.phase === CliInstallDialogState.Installing
            running: visible
            Accessible.name: I18n.t("common_loading")
        }
    }

    Text {
        objectName: "cliInstallStatus"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: dialog.install ? dialog.install.statusText : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: dialog.phase === CliInstallDialogState.Error ? Theme.errorText : Theme.textBody
        font.pixelSize: 13
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ProgressBar {
        visible: dialog.phase === CliInstallDialogState.Installing
        width: parent.width
        indeterminate: !dialog.install || dialog.install.progress <= 0
        value: dialog.install ? dialog.install.progress : 0
        Accessible.name: dialog.install ? dialog.install.statusText : ""
    }

    Rectangle {
        objectName: "cliInstallDetail"
        visible: dialog.install && dialog.install.detail !== ""
                 && (dialog.phase === CliInstallDialogState.Error || dialog.phase === CliInstallDialogState.PrerequisiteMissing
                     || dialog.phase === CliInstallDialogState.CopyCommand)
        width: parent.width
        height: detailText.implicitHeight + 20
        radius: 8
        color: dialog.phase === CliInstallDialogState.Error ? Theme.errorSurface : Theme.surfaceMuted
        TextEdit {
            id: detailText
            x: 10
            y: 10
            width: parent.width - 20
            readOnly: true
            selectByMouse: true
            text: dialog.install ? dialog.install.detail : ""
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            color: Theme.textBody
            font.family: "monospace"
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Flow {
        width: parent.width
        layoutDirection: Qt.RightToLeft
        spacing: 8
        DialogButton {
            id: startButton
            objectName: "cliInstallStart"
            visible: dialog.phase === CliInstallDialogState.Idle || dialog.phase === CliInstallDialogState.PrerequisiteMissing
                     || dialog.phase === CliInstallDialogState.Error
            text: dialog.phase === CliInstallDialogState.Idle ? I18n.t("system_cli_start_install")
                  : dialog.phase === CliInstallDialogState.Error ? I18n.t("system_cli_retry") : I18n.t("system_cli_recheck")
            onClicked: dialog.install.start()
        }
        DialogButton {
            objectName: "cliInstallCopy"
            visible: dialog.phase === CliInstallDialogState.CopyCommand && dialog.install.canCopy
            text: I18n.t("system_cli_copy_command")
            onClicked: dialog.install.copyInstallCommand()
        }
        DialogButton {
            objectName: "cliInstallDone"
            visible: dialog.phase === CliInstallDialogState.Done
            text: I18n.t("system_cli_done")
            onClicked: CoreViews.dialogs.close(dialog.dialogId, true)
        }
        DialogButton {
            objectName: "cliInstallCancel"
            visible: dialog.phase === CliInstallDialogState.Checking || dialog.phase === CliInstallDialogState.Installing
                     || dialog.phase === CliInstallDialogState.Error
            neutral: true
            text: I18n.t("common_cancel")
            onClicked: dialog.phase === CliInstallDialogState.Error ? dialog.install.backToIdle() : dialog.install.cancel()
        }
        DialogButton {
            objectName: "cliInstallClose"
            neutral: true
            text: I18n.t("system_close")
            onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
    }
}
