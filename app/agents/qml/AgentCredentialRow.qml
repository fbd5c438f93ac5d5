import QtQuick
import Nolu
import Nolu.Conversations

// One value an outside client needs: its label, the value as selectable
// text ("-" when empty) and a copy button.
Item {
    id: row
    property string label: ""
    property string value: ""
    property bool canCopy: value.trim() !== ""
    property alias valueItem: valueText
    signal copyRequested()
    implicitHeight: Math.max(copy.height, texts.height)

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: copy.left
        anchors.rightMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            textFormat: Text.PlainText
            elide: Text.ElideRight
            text: row.label
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            Accessible.ignored: true
        }
        TextEdit {
            id: valueText
            width: parent.width
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            text: row.value.trim() !== "" ? row.value : "-"
            color: Theme.textPrimary
            font.family: "monospace"
            font.pixelSize: Theme.fontBodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: row.label + ": " + text
        }
    }
    TitleBarButton {
        id: copy
        objectName: "agentCredentialCopy"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        enabled: row.canCopy
        opacity: enabled ? 1 : 0.4
        iconAsset: "assets/icons/copy.svg"
        label: I18n.t("common_copy") + " " + row.label
        onActivated: row.copyRequested()
    }
}
