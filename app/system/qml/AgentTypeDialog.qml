pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.System

// The add-agent dialog of one client type: its deployed and probed agents
// (restart, remove), the install button while its program is missing, and
// "add new". Closes with "add" or "install"; dismissed with Escape or Close.
Column {
    id: dialog
    objectName: "agentTypeDialog"
    property int dialogId: -1
    property LocalAgentsPanelState panel: null
    property string typeId: ""
    property var info: panel ? panel.typeDialog(typeId) : ({})
    spacing: 12
    Accessible.role: Accessible.Dialog
    Accessible.name: info.label || ""

    Connections {
        target: dialog.panel
        function onChanged() { dialog.info = dialog.panel.typeDialog(dialog.typeId) }
    }
    Component.onCompleted: addButton.forceActiveFocus()

    Row {
        spacing: 10
        width: parent.width
        ClientTypeIcon {
            size: 28
            asset: dialog.info.iconAsset || ""
            monochrome: !!dialog.info.monochrome
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 38
            text: dialog.info.label || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Text {
        objectName: "agentTypeHint"
        visible: (dialog.info.rows || []).length === 0
        width: parent.width
        topPadding: 12
        bottomPadding: 12
        text: dialog.info.hint || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: 13
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ListView {
        id: list
        objectName: "deployedAgentsList"
        visible: count > 0
        width: parent.width
        height: Math.min(contentHeight, 360)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: dialog.info.rows || []
        Accessible.role: Accessible.List
        Accessible.name: dialog.info.label || ""
        ScrollBar.vertical: ScrollBar { Accessible.name: dialog.info.label || "" }
        delegate: Item {
            id: entry
            required property var modelData
            objectName: "deployedAgent_" + modelData.name
            width: list.width
            height: entryColumn.height + 14
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name + ", " + modelData.line
            Rectangle {
                x: 0
                y: 13
                width: 8
                height: 8
                radius: 4
                color: entry.modelData.dotColor
            }
            Column {
                id: entryColumn
                x: 18
                y: 7
                width: entry.width - 18 - (entry.modelData.deployed ? 88 : 0)
                spacing: 2
                Text {
                    width: parent.width
                    text: entry.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
                Text {
                    width: parent.width
                    text: entry.modelData.line
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.pixelSize: 12
                }
                Repeater {
                    model: entry.modelData.details
                    delegate: Text {
                        required property string modelData
                        width: entryColumn.width
                        topPadding: 1
                        text: modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textSecondary
                        font.family: "monospace"
                        font.pixelSize: 11
                    }
                }
            }
            Row {
                visible: entry.modelData.deployed
                anchors.right: parent.right
                y: 4
                spacing: 4
                AppToolButton {
                    objectName: "restartAgent_" + entry.modelData.name
                    enabled: entry.modelData.actionsEnabled
                    icon.source: "qrc:/assets/icons/refresh.svg"
                    icon.width: 18
                    icon.height: 18
                    Accessible.name: I18n.t("system_restart")
                    ToolTip.visible: hovered || (activeFocus && KeyboardFocus.ringsShown)
                    ToolTip.text: I18n.t("system_restart")
                    onClicked: dialog.panel.restartAgent(entry.modelData.name)
                }
                AppToolButton {
                    objectName: "removeAgent_" + entry.modelData.name
                    enabled: entry.modelData.actionsEnabled
                    icon.source: "qrc:/assets/icons/delete.svg"
                    icon.width: 18
                    icon.height: 18
                    icon.color: Theme.errorText
                    Accessible.name: I18n.t("system_remove")
                    ToolTip.visible: hovered || (activeFocus && KeyboardFocus.ringsShown)
                    ToolTip.text: I18n.t("system_remove")
                    onClicked: dialog.panel.confirmRemoveAgent(entry.modelData.name)
                }
            }
        }
    }

    Flow {
        anchors.right: parent.right
        layoutDirection: Qt.RightToLeft
        width: parent.width
        spacing: 8
        DialogButton {
            id: addButton
            objectName: "agentTypeAdd"
            text: I18n.t("system_add_new")
            icon.source: "qrc:/assets/icons/add.svg"
            icon.width: 18
            icon.height: 18
            enabled: dialog.panel && !dialog.panel.addBusy
            onClicked: CoreViews.dialogs.close(dialog.dialogId, "add")
        }
        DialogButton {
            objectName: "agentTypeInstall"
            visible: !!dialog.info.showInstall
            neutral: true
            text: I18n.t("system_install")
            icon.source: "qrc:/assets/icons/download.svg"
            icon.width: 18
            icon.height: 18
            onClicked: CoreViews.dialogs.close(dialog.dialogId, "install")
        }
        DialogButton {
            objectName: "agentTypeClose"
            neutral: true
            text: I18n.t("system_close")
            onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
    }
}
