import QtQuick
import QtQuick.Controls
import Nolu

// Stands in for a page that has not been written yet: its title on a plain
// surface, with a way back when there is a page below.
Page {
    id: page

    property var route: null
    readonly property string pageTitle: route ? route.title : ""

    background: Rectangle { color: "#FFFFFF" }

    header: ToolBar {
        visible: page.route !== null && page.route.path !== "/"
        height: visible ? 44 : 0
        background: Rectangle {
            color: "#FFFFFF"
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#ECEDEF" }
        }

        ToolButton {
            id: back
            visible: Navigator.canPop
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: "‹"
            font.pixelSize: 24
            focusPolicy: Qt.StrongFocus
            Accessible.name: I18n.t("a11y_back")
            onClicked: Navigator.maybePopRoute(page.route.routeId)
        }

        Label {
            anchors.centerIn: parent
            text: page.pageTitle
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: "#1F2329"
            elide: Text.ElideRight
            width: Math.min(implicitWidth, parent.width - 2 * back.width - 16)
            horizontalAlignment: Text.AlignHCenter
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 8

        Label {
            objectName: "placeholderTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.route && page.route.path === "/" ? "Nolu" : page.pageTitle
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: "#1F2329"
        }

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.route ? page.route.path : ""
            font.pixelSize: 13
            color: "#8A9099"
        }

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.route !== null && page.route.path === "/"
            running: visible
        }
    }
}
