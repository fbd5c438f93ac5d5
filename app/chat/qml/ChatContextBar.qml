pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu

// One row above the input that says what the next send will do: an icon,
// one or two lines, an optional action text and a close button. Takes no
// height while hidden; its content is made the first time it shows (most
// bars of a chat page never do).
Rectangle {
    id: bar
    property string iconAsset: ""
    property string title: ""
    property string subtitle: ""
    property string actionText: ""
    property string closeLabel: ""
    property real fontScale: 1.0
    signal actionTriggered()
    signal closeTriggered()

    readonly property Item content: contentPart.item
    implicitHeight: visible && content ? content.implicitHeight + 12 : 0
    height: implicitHeight
    color: Theme.surfaceMuted
    radius: Theme.radiusSmall

    FirstShowPart {
        id: contentPart
        when: bar.visible
        into: bar
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 4
            spacing: 8
            TintedSvgIcon {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                asset: bar.iconAsset
                color: Theme.accent
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: bar.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Math.round(12 * bar.fontScale)
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Label {
                    Layout.fillWidth: true
                    visible: bar.subtitle !== ""
                    text: bar.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Math.round(12 * bar.fontScale)
                    color: Theme.textSecondary
                }
            }
            AppButton {
                visible: bar.actionText !== ""
                flat: true
                text: bar.actionText
                Accessible.name: bar.actionText
                font.capitalization: Font.MixedCase
                font.pixelSize: Math.round(13 * bar.fontScale)
                onClicked: bar.actionTriggered()
            }
            ComposerIconButton {
                iconAsset: "assets/icons/close.svg"
                label: bar.closeLabel
                iconSize: 16
                onClicked: bar.closeTriggered()
            }
        }
    }
}
