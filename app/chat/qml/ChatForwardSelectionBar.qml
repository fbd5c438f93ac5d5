pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// Shown in place of the composer during multi-select: how many messages are
// selected, cancel, and forwarding them merged or one by one. Its content
// is made the first time it shows.
Rectangle {
    id: bar
    objectName: "chatForwardSelectionBar"
    property ChatCtrl ctrl
    property real fontScale: 1.0
    readonly property int count: ctrl ? ctrl.selectedCount : 0
    signal forwardRequested(bool merged)

    color: Theme.pageBackground
    readonly property Item content: contentPart.item
    implicitHeight: content ? content.implicitHeight + 2 * Theme.spacingSmall : 0
    Accessible.role: Accessible.ToolBar
    Accessible.name: I18n.t("chat_forward_selected_count").arg(bar.count)

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Theme.divider
    }

    FirstShowPart {
        id: contentPart
        when: bar.visible
        into: bar
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: Theme.spacingSmall
            spacing: Theme.spacingSmall

            Text {
                id: countText
                objectName: "chat_forward_selected_count"
                Layout.alignment: Qt.AlignHCenter
                text: I18n.t("chat_forward_selected_count").arg(bar.count)
                font.pixelSize: 13 * bar.fontScale
                color: Theme.textSecondary
                textFormat: Text.PlainText
                Accessible.ignored: true
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingSmall
                // The buttons draw their own faces: the keyboard's mark is ours.
                AppButton {
                    id: cancelButton
                    objectName: "chat_forward_cancel"
                    text: I18n.t("common_cancel")
                    font.capitalization: Font.MixedCase
                    flat: true
                    Accessible.name: text
                    onClicked: if (bar.ctrl) bar.ctrl.exitChatSelection()
                }
                AppButton {
                    id: mergeButton
                    objectName: "chat_forward_merge"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: I18n.t("chat_forward_merge")
                    enabled: bar.count >= 1
                    background: Rectangle {
                        implicitHeight: 40
                        radius: 8
                        color: mergeButton.enabled ? (mergeButton.down ? Theme.accentPressed : Theme.accentFill) : Theme.accentDisabled
                    }
                    contentItem: Text {
                        text: mergeButton.text
                        color: Theme.onAccentFill
                        font.pixelSize: 14 * bar.fontScale
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Accessible.name: text
                    onClicked: bar.forwardRequested(true)
                }
                AppButton {
                    id: separateButton
                    objectName: "chat_forward_separate"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: I18n.t("chat_forward_separate")
                    enabled: bar.count >= 1
                    background: Rectangle {
                        implicitHeight: 40
                        radius: 8
                        color: separateButton.enabled ? (separateButton.down ? Theme.accentPressed : Theme.accentFill) : Theme.accentDisabled
                    }
                    contentItem: Text {
                        text: separateButton.text
                        color: Theme.onAccentFill
                        font.pixelSize: 14 * bar.fontScale
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Accessible.name: text
                    onClicked: bar.forwardRequested(false)
                }
            }
        }
    }
}
