pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.System

// Picks one of the gateway's models: each row its name and its provider and
// prices; a row closes the dialog with its model.
Column {
    id: dialog
    objectName: "gatewayModelPicker"
    property int dialogId: -1
    property GatewayRelayPageState page: null
    property string title: ""
    width: 360
    spacing: Theme.spacingMedium
    Accessible.role: Accessible.Dialog
    Accessible.name: dialog.title

    Component.onCompleted: list.forceActiveFocus()
    function pick(index: int) {
        if (dialog.page && index >= 0 && index < dialog.page.models.length)
            CoreViews.dialogs.close(dialog.dialogId, dialog.page.models[index].model)
    }

    Text {
        width: dialog.width
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    ListView {
        id: list
        objectName: "gatewayModelList"
        width: dialog.width
        height: Math.min(contentHeight, 360)
        clip: true
        keyNavigationEnabled: true
        model: dialog.page ? dialog.page.models : []
        Keys.onReturnPressed: dialog.pick(list.currentIndex)
        Keys.onEnterPressed: dialog.pick(list.currentIndex)
        ScrollBar.vertical: ScrollBar { }
        delegate: ItemDelegate {
            id: row
            required property var modelData
            required property int index
            objectName: "gatewayModelOption_" + modelData.model
            width: list.width
            highlighted: ListView.isCurrentItem && list.activeFocus
            Accessible.name: modelData.model + ", " + modelData.priceLine
            contentItem: Column {
                spacing: 2
                Text {
                    width: parent.width
                    text: row.modelData.model
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.pixelSize: 14
                }
                Text {
                    width: parent.width
                    text: row.modelData.priceLine
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.pixelSize: 12
                }
            }
            onClicked: dialog.pick(row.index)
        }
    }
    Row {
        anchors.right: parent.right
        DialogButton {
            objectName: "gatewayModelPickerCancel"
            neutral: true
            text: I18n.t("common_cancel")
            onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
    }
}
