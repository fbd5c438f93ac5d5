import QtQuick
import Nolu

// The cell that adds a screenshot: in the accent colour while one more
// fits and nothing is being sent, grey otherwise.
Rectangle {
    id: tile
    signal picked()

    objectName: "reportAddScreenshot"
    radius: Theme.radiusMedium
    color: Theme.surfaceMuted
    border.color: tile.enabled ? Theme.accent : Theme.border
    activeFocusOnTab: tile.enabled
    Accessible.role: Accessible.Button
    Accessible.name: I18n.t("report_add_screenshot")
    Accessible.onPressAction: if (tile.enabled) tile.picked()
    Keys.onSpacePressed: if (tile.enabled) tile.picked()
    Keys.onReturnPressed: if (tile.enabled) tile.picked()
    Keys.onEnterPressed: if (tile.enabled) tile.picked()

    Column {
        anchors.centerIn: parent
        spacing: Theme.spacingXSmall
        TintedSvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 28
            height: 28
            asset: "assets/icons/image.svg"
            color: tile.enabled ? Theme.accent : Theme.textDisabled
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: I18n.t("report_add_screenshot")
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontBodySmall
            color: tile.enabled ? Theme.accent : Theme.textDisabled
        }
    }
    TapHandler {
        enabled: tile.enabled
        onTapped: tile.picked()
    }
    FocusRing { radius: tile.radius + 3 }
}
