import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Nolu

// The bar that tells the user the IM link is down; its rule lives in
// RootOverlayState.
Rectangle {
    id: banner

    property string textKey: ""
    signal retry()

    implicitHeight: 44
    // Announced when it appears; the message is its name.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: banner.textKey === "" ? "" : I18n.t(banner.textKey)
    radius: Theme.radiusMedium
    color: Theme.warningSurface
    border.color: Theme.warningBorder

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        spacing: 8

        // Status mark: a small warning disc.
        Rectangle {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            radius: 9
            color: Theme.warning
            Label {
                Accessible.ignored: true
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "!"
                color: Theme.onAccent
                font.pixelSize: Theme.fontLabelSmall
                font.weight: Font.Bold
            }
        }

        Label {
            textFormat: Text.PlainText
            objectName: "connectionBannerText"
            Accessible.ignored: true
            Layout.fillWidth: true
            text: banner.textKey === "" ? "" : I18n.t(banner.textKey)
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Theme.fontBodyLarge
            color: Theme.warningText
        }

        Button {
            Accessible.name: text
            flat: true
            text: I18n.t("common_retry")
            font.pixelSize: Theme.fontBodyMedium
            font.weight: Font.DemiBold
            font.capitalization: Font.MixedCase
            Material.foreground: Theme.warningText
            onClicked: banner.retry()
        }
    }
}
