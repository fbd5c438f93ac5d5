import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Calls

// The live call: who is on it, how it stands and its controls, over every
// page. Escape minimises it to the bar.
FocusScope {
    id: overlay
    required property CallView view
    // Rounded when the shell shows it as a card.
    property real cornerRadius: 0
    objectName: "callOverlay"
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("call_overlay_title")
    Keys.onEscapePressed: overlay.view.minimize()

    Rectangle {
        anchors.fill: parent
        radius: overlay.cornerRadius
        color: Qt.alpha(Theme.mediaBackground, 0.87)
    }
    // A press here never reaches the page below.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: wheel => wheel.accepted = true }

    AppToolButton {
        id: minimizeButton
        objectName: "callMinimize"
        focus: true
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        icon.source: "qrc:/assets/icons/minimize.svg"
        icon.width: 32
        icon.height: 32
        icon.color: Qt.alpha(Theme.onMedia, 0.7)
        Accessible.name: I18n.t("call_minimize")
        ToolTip.text: I18n.t("call_minimize")
        ToolTip.visible: hovered || visualFocus
        onClicked: overlay.view.minimize()
    }

    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -overlay.height * 0.08
        width: parent.width - 32
        spacing: 0
        TintedSvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            asset: "assets/icons/person.svg"
            width: 100
            height: 100
            color: Qt.alpha(Theme.onMedia, 0.54)
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "callPeerName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 28
            font.weight: Font.Medium
            color: Theme.onMedia
            text: overlay.view.peerName !== "" ? overlay.view.peerName : I18n.t("call_unknown_caller")
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Item { width: 1; height: 8 }
        CallQueueIndicator {
            view: overlay.view
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Item { width: 1; height: 12 }
        CallStatusView {
            view: overlay.view
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }

    Column {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 60
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 480)
        spacing: 32
        CallModeSwitcher {
            view: overlay.view
            width: parent.width
            visible: overlay.view.showModeSwitcher
        }
        CallControlsRow {
            view: overlay.view
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
