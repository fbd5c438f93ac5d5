import QtQuick
import Nolu

// The top bar of a pushed page: back, title, and room for actions.
Rectangle {
    id: bar
    property string title: ""
    property var route: null
    // The back button asks the page (an inner step going back) instead of
    // leaving it.
    property bool handlesBack: false
    signal backRequested()
    default property alias actions: actionRow.data
    implicitHeight: Theme.appBarHeight
    color: Theme.surface

    TitleBarButton {
        id: back
        objectName: "pageBackButton"
        anchors.left: parent.left
        // As the bar's right edge: the focus ring stays clear of the window's edge.
        anchors.leftMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        visible: Navigator !== null && Navigator.canPop === true
        iconAsset: "assets/icons/chevron_left.svg"
        label: I18n.t("a11y_back")
        onActivated: {
            if (bar.handlesBack)
                bar.backRequested()
            else
                Navigator.maybePopRoute(bar.route ? bar.route.routeId : "")
        }
    }
    Text {
        anchors.left: back.visible ? back.right : parent.left
        anchors.leftMargin: back.visible ? Theme.spacingXSmall : Theme.pagePadding
        anchors.right: actionRow.left
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        visible: text !== ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.textPrimary
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingTiny
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
}
