import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations

// One value the outside program needs, in a box: its label, the value as
// selectable text ("-" when empty) and a copy button, enabled only when there
// is something to copy.
Rectangle {
    id: row
    property string label: ""
    property string value: ""
    property string copyText: value
    property string copyKey: ""
    signal copyRequested(string text)
    width: parent ? parent.width : 0
    height: Math.max(copy.height, texts.height) + 2 * Theme.spacingMedium
    radius: 10
    color: Theme.transparent
    border.color: Qt.alpha(Theme.outline, 0.3)

    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingMedium
        anchors.right: copy.left
        anchors.rightMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            visible: row.label !== ""
            width: parent.width
            textFormat: Text.PlainText
            elide: Text.ElideRight
            text: row.label
            color: Qt.alpha(Theme.textPrimary, 0.65)
            font.pixelSize: 12
            font.weight: Font.Bold
            Accessible.ignored: true
        }
        TextEdit {
            width: parent.width
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            text: row.value.trim() !== "" ? row.value : "-"
            color: Theme.textPrimary
            font.family: "monospace"
            font.pixelSize: 13
            activeFocusOnTab: false
            Accessible.role: Accessible.StaticText
            Accessible.name: (row.label !== "" ? row.label + ": " : "") + text
        }
    }
    TitleBarButton {
        id: copy
        objectName: row.copyKey !== "" ? row.copyKey : "agentKeyRowCopy"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        enabled: row.copyText !== ""
        opacity: enabled ? 1 : 0.4
        iconAsset: "assets/icons/copy.svg"
        label: I18n.t("common_copy") + (row.label !== "" ? " " + row.label : "")
        onActivated: row.copyRequested(row.copyText)
    }
}
