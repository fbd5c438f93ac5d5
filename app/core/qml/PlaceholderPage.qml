import QtQuick
import QtQuick.Controls
import Nolu

// Stands in for a page that has not been written yet: its title on a plain
// surface, with a way back when there is a page below.
Page {
    id: page
    // A page is read out by its title (it shows its own heading).
    Accessible.name: page.pageTitle

    property var route: null
    // A page opened with a title (a chat opened from the conversation list)
    // shows that title.
    readonly property string argumentTitle: route && route.arguments && typeof route.arguments.title === "string"
                                            ? route.arguments.title : ""
    readonly property string pageTitle: argumentTitle !== "" ? argumentTitle : route ? route.title : ""
    // Banners over the page stay below its header.
    readonly property real overlayTop: header && header.visible ? header.height : 0

    background: Rectangle { color: Theme.surface }

    header: ToolBar {
        visible: page.route !== null && page.route.path !== "/"
        height: visible ? 44 : 0
        background: Rectangle {
            color: Theme.surface
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
        }

        AppToolButton {
            id: back
            visible: Navigator.canPop
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: "‹"
            font.pixelSize: Theme.fontHeadline
            focusPolicy: Qt.StrongFocus
            Accessible.name: I18n.t("a11y_back")
            onClicked: Navigator.maybePopRoute(page.route.routeId)
        }

        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: page.pageTitle
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            elide: Text.ElideRight
            width: Math.min(implicitWidth, parent.width - 2 * back.width - 16)
            horizontalAlignment: Text.AlignHCenter
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 8

        Label {
            textFormat: Text.PlainText
            objectName: "placeholderTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.route && page.route.path === "/" ? "Nolu" : page.pageTitle
            font.pixelSize: Theme.fontHeadlineSmall
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }

        Label {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.route ? page.route.path : ""
            font.pixelSize: Theme.fontBodyMedium
            color: Theme.textMuted
        }

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.route !== null && page.route.path === "/"
            running: visible
        }
    }
}
