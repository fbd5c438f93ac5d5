import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Chat

// The strip under the chat header while an agent answers the chat for the
// user and the header's delegate icon opened it: a warning while the
// delegate's channel is offline, the replies in a row (a stepper from 1 to
// 50 and Save, enabled while the number differs from the saved one) and the
// link that stops the delegate. It closes when the delegate goes.
Rectangle {
    id: panel
    objectName: "aiDelegatePanel"
    property ChatCtrl ctrl: null
    property real textScale: 1.0
    readonly property bool shown: ctrl !== null && ctrl.hasDelegate && ctrl.delegatePanelOpen
    visible: shown
    implicitHeight: shown ? column.implicitHeight + 20 : 0
    color: Qt.alpha(Theme.accent, 0.10)
    Accessible.role: Accessible.Grouping
    Accessible.name: I18n.t("chat_delegate_toggle")

    ColumnLayout {
        id: column
        visible: panel.shown
        x: 16
        y: 10
        width: panel.width - 32
        spacing: 0

        RowLayout {
            objectName: "aiDelegateChannelWarning"
            visible: panel.ctrl !== null && panel.ctrl.delegateChannelUnavailable
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            spacing: 6
            TintedSvgIcon {
                asset: "assets/icons/warning.svg"
                width: 14
                height: 14
                color: Theme.error
                Layout.alignment: Qt.AlignTop
            }
            Text {
                Layout.fillWidth: true
                text: I18n.t("ai_delegate_channel_unavailable")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11 * panel.textScale
                font.weight: Font.DemiBold
                color: Theme.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                id: roundsLabel
                objectName: "aiDelegateRoundsLabel"
                text: I18n.t("ai_delegate_rounds")
                textFormat: Text.PlainText
                font.pixelSize: 11 * panel.textScale
                font.weight: Font.Medium
                color: Qt.alpha(Theme.textPrimary, 0.75)
                elide: Text.ElideRight
                Layout.maximumWidth: column.width * 0.4
            }
            Item { implicitWidth: 8 }
            StepButton {
                objectName: "aiDelegateRoundsMinus"
                asset: "assets/icons/remove.svg"
                Accessible.name: I18n.t("ai_delegate_rounds_fewer")
                onClicked: panel.ctrl.adjustDelegateRounds(-1)
            }
            Rectangle {
                Layout.leftMargin: 6
                Layout.rightMargin: 6
                implicitWidth: 42
                implicitHeight: 28
                radius: 6
                color: Theme.surface
                Text {
                    objectName: "aiDelegateRoundsValue"
                    anchors.centerIn: parent
                    text: panel.ctrl ? String(panel.ctrl.maxConsecutiveReplies) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12 * panel.textScale
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: roundsLabel.text + " " + text
                }
            }
            StepButton {
                objectName: "aiDelegateRoundsPlus"
                asset: "assets/icons/add.svg"
                Accessible.name: I18n.t("ai_delegate_rounds_more")
                onClicked: panel.ctrl.adjustDelegateRounds(1)
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "aiDelegateSave"
                highlighted: true
                enabled: panel.ctrl !== null && panel.ctrl.maxConsecutiveRepliesDirty
                implicitHeight: Math.max(30, implicitContentHeight + topPadding + bottomPadding)
                Layout.minimumWidth: 56
                topInset: 0
                bottomInset: 0
                leftPadding: 10
                rightPadding: 10
                topPadding: 4
                bottomPadding: 4
                text: I18n.t("common_save")
                Accessible.name: text
                onClicked: panel.ctrl.saveDelegateRounds()
            }
            Item { implicitWidth: 4 }
            AppButton {
                id: stopLink
                objectName: "aiDelegateStop"
                flat: true
                implicitHeight: 30
                topInset: 0
                bottomInset: 0
                leftPadding: 6
                rightPadding: 6
                text: I18n.t("ai_delegate_stop")
                Accessible.name: text
                contentItem: Text {
                    text: stopLink.text
                    textFormat: Text.PlainText
                    font.pixelSize: 12 * panel.textScale
                    font.weight: Font.DemiBold
                    color: Theme.error
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: panel.ctrl.stopDelegate()
            }
        }
    }

    component StepButton: AppToolButton {
        id: step
        property string asset
        implicitWidth: 28
        implicitHeight: 28
        padding: 0
        topInset: 0
        bottomInset: 0
        leftInset: 0
        rightInset: 0
        background: Rectangle {
            radius: 6
            color: step.hovered ? Qt.alpha(Theme.textPrimary, 0.06) : Theme.transparent
            border.width: 1
            border.color: Theme.border
        }
        contentItem: Item {
            TintedSvgIcon {
                anchors.centerIn: parent
                asset: step.asset
                width: 16
                height: 16
                color: Theme.textPrimary
            }
        }
    }
}
