import QtQuick
import Nolu

// Stands in for a home tab's page until that page is written: the tab's
// icon and title.
Rectangle {
    id: page
    property int tabIndex: 0
    color: Theme.surface

    Column {
        anchors.centerIn: parent
        spacing: 12

        TintedSvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            asset: CoreViews.homeTabIcon(page.tabIndex)
            color: Theme.textPrimary
            opacity: 0.22
        }
        Text {
            textFormat: Text.PlainText
            objectName: "placeholderTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: I18n.t(CoreViews.homeTabLabelKey(page.tabIndex))
            color: Theme.textPrimary
            opacity: 0.55
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
        }
    }
}
