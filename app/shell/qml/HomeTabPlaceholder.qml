import QtQuick
import QtQuick.Controls.Material
import Nolu

// Stands in for a home tab's page until that page is written: the tab's
// icon and title.
Rectangle {
    id: page
    property int tabIndex: 0
    color: Material.background

    Column {
        anchors.centerIn: parent
        spacing: 12

        TintedSvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            asset: CoreViews.homeTabIcon(page.tabIndex)
            color: Material.foreground
            opacity: 0.22
        }
        Text {
            objectName: "placeholderTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: I18n.t(CoreViews.homeTabLabelKey(page.tabIndex))
            color: Material.foreground
            opacity: 0.55
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
    }
}
