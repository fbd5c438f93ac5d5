import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// The body of a QR page: progress while the code loads; the code of the
// share link in a white box with what goes above and below it; or the
// failure text with a retry.
Item {
    id: card
    property var controller: null
    property string failedText: ""
    property string hintText: ""
    property string titleText: ""
    property string codeLine: ""
    default property alias actions: actionRow.data

    BusyIndicator {
        objectName: "qrLoading"
        anchors.centerIn: parent
        visible: card.controller === null || card.controller.loading
        running: visible
        Accessible.name: I18n.t("common_loading")
    }

    Column {
        objectName: "qrFailed"
        anchors.centerIn: parent
        visible: card.controller !== null && !card.controller.loading && !card.controller.hasCode
        spacing: Theme.spacingMedium
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(card.width - 2 * Theme.pagePadding, 360)
            horizontalAlignment: Text.AlignHCenter
            text: card.failedText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyLarge
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        AppButton {
            objectName: "qrRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: I18n.t("common_retry")
            font.capitalization: Font.MixedCase
            Accessible.name: text
            focusPolicy: Qt.StrongFocus
            onClicked: card.controller.retry()
        }
    }

    Flickable {
        anchors.fill: parent
        visible: card.controller !== null && !card.controller.loading && card.controller.hasCode
        contentWidth: width
        contentHeight: box.height + 2 * Theme.spacingXLarge
        clip: true
        Rectangle {
            id: box
            x: (parent.width - width) / 2
            y: Theme.spacingXLarge
            width: Math.min(parent.width - 2 * Theme.pagePadding, 420)
            height: inner.implicitHeight + 2 * Theme.spacingXLarge
            radius: Theme.radiusCard
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            Column {
                id: inner
                x: Theme.spacingXLarge
                y: Theme.spacingXLarge
                width: parent.width - 2 * Theme.spacingXLarge
                spacing: Theme.spacingLarge
                Text {
                    objectName: "qrTitle"
                    visible: text !== ""
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: card.titleText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontTitleMedium
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: card.hintText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodyMedium
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                // The white box the saved picture shows: 14 around 220.
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 248
                    height: 248
                    radius: Theme.radiusMedium
                    color: Theme.surface
                    QrCodeItem {
                        objectName: "qrCodeImage"
                        anchors.centerIn: parent
                        width: 220
                        height: 220
                        margin: 0
                        text: card.controller ? card.controller.shareUrl : ""
                        Accessible.role: Accessible.Graphic
                        Accessible.name: card.hintText
                    }
                }
                Text {
                    objectName: "qrCodeLine"
                    visible: text !== ""
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: card.codeLine
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodyMedium
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Row {
                    id: actionRow
                    width: parent.width
                    spacing: Theme.spacingSmall
                }
            }
        }
    }
}
