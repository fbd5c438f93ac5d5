import QtQuick
import QtQuick.Controls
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
    radius: 10
    color: "#FFF4E5"
    border.color: "#F6D7A7"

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
            color: "#F0A020"
            Label {
                Accessible.ignored: true
                anchors.centerIn: parent
                text: "!"
                color: "white"
                font.pixelSize: 12
                font.weight: Font.Bold
            }
        }

        Label {
            objectName: "connectionBannerText"
            Accessible.ignored: true
            Layout.fillWidth: true
            text: banner.textKey === "" ? "" : I18n.t(banner.textKey)
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            color: "#7A4B00"
        }

        Button {
            Accessible.name: text
            flat: true
            text: I18n.t("common_retry")
            font.pixelSize: 13
            onClicked: banner.retry()
        }
    }
}
