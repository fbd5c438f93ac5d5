import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu

// One running transfer: its "3/7: name" line, a bar (running without a
// known length) and, for downloads, cancel (disabled once pressed).
Rectangle {
    id: banner
    property string text: ""
    property real fraction: 0
    // Whether the strip has a cancel button, and whether it can be pressed.
    property bool cancelShown: false
    property bool cancellable: false
    signal cancelRequested()

    color: Theme.surfaceMuted
    radius: Theme.radiusMedium
    implicitHeight: content.implicitHeight + 2 * Theme.spacingSmall
    Accessible.role: Accessible.ProgressBar
    Accessible.name: text

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: Theme.spacingSmall
        spacing: Theme.spacingXSmall
        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "transfer_banner_text"
                Layout.fillWidth: true
                text: banner.text
                font.pixelSize: Theme.fontBodySmall
                color: Theme.textBody
                textFormat: Text.PlainText
                maximumLineCount: 2
                wrapMode: Text.WrapAnywhere
                elide: Text.ElideRight
            }
            DialogButton {
                objectName: "transfer_banner_cancel"
                visible: banner.cancelShown
                enabled: banner.cancellable
                text: I18n.t("common_cancel")
                neutral: true
                onClicked: banner.cancelRequested()
            }
        }
        ProgressBar {
            objectName: "transfer_banner_bar"
            Layout.fillWidth: true
            value: banner.fraction
            indeterminate: banner.fraction <= 0
        }
    }
}
