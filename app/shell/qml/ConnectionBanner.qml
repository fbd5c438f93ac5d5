import QtQuick
import QtQuick.Controls.Material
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

    // A row placed by hand, as a row layout would place it (a layout would
    // load Qt Quick Layouts before the home's first frame, where the banner
    // can show): the mark, the text taking what is left, the button; each
    // centred in the row's height (the button's, taller than the banner),
    // the text's right edge and the button snapped to whole pixels.
    readonly property real rowHeight: Math.max(height, mark.height, message.implicitHeight, retryButton.implicitHeight)
    readonly property real gap: 8

    // Status mark: a small warning disc.
    Rectangle {
        id: mark
        anchors.left: parent.left
        anchors.leftMargin: 12
        y: Math.round((banner.rowHeight - height) / 2)
        width: 18
        height: 18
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
        id: message
        textFormat: Text.PlainText
        objectName: "connectionBannerText"
        Accessible.ignored: true
        x: mark.x + mark.width + banner.gap
        y: Math.round((banner.rowHeight - implicitHeight) / 2)
        // What the button leaves; nothing when it has no room (the button
        // then overflows on the right, as in a layout).
        width: retryButton.x - banner.gap - x
        // Not drawn when it gets no width, as a layout culls such an item
        // (a text of zero width would draw unelided).
        opacity: width > 0 ? 1 : 0
        text: banner.textKey === "" ? "" : I18n.t(banner.textKey)
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Theme.fontBodyLarge
        color: Theme.warningText
    }

    AppButton {
        id: retryButton
        x: Math.round(Math.max(banner.width - 4 - implicitWidth, message.x + banner.gap))
        y: Math.round((banner.rowHeight - implicitHeight) / 2)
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
