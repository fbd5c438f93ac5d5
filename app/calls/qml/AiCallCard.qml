import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Calls

// A call the user made to an agent: a compact card in the middle of the
// window with who speaks, the time and the controls. Escape minimises it.
FocusScope {
    id: card
    required property CallView view
    objectName: "aiCallCard"
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("call_overlay_title")
    Keys.onEscapePressed: card.view.minimize()

    Rectangle {
        anchors.fill: parent
        color: Qt.alpha(Theme.mediaBackground, 0.54)
    }
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: wheel => wheel.accepted = true }

    Rectangle {
        id: face
        anchors.centerIn: parent
        width: Math.min(340, card.width - 48)
        height: content.implicitHeight + 12 + 28
        radius: 20
        color: Theme.callCard

        AppToolButton {
            objectName: "callMinimize"
            focus: true
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 4
            icon.source: "qrc:/assets/icons/minimize.svg"
            icon.width: 26
            icon.height: 26
            icon.color: Qt.alpha(Theme.onMedia, 0.7)
            Accessible.name: I18n.t("call_minimize")
            ToolTip.text: I18n.t("call_minimize")
            ToolTip.visible: hovered || visualFocus
            onClicked: card.view.minimize()
        }

        Column {
            id: content
            anchors.top: parent.top
            anchors.topMargin: 36
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 48
            TintedSvgIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                asset: "assets/icons/robot.svg"
                width: 64
                height: 64
                color: Qt.alpha(Theme.onMedia, 0.54)
            }
            Item { width: 1; height: 12 }
            Text {
                objectName: "callPeerName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                font.weight: Font.Medium
                color: Theme.onMedia
                text: card.view.peerName !== "" ? card.view.peerName : I18n.t("call_unknown_caller")
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { width: 1; height: 6 }
            CallQueueIndicator { view: card.view; anchors.horizontalCenter: parent.horizontalCenter }
            Item { width: 1; height: 10 }
            CallStatusView { view: card.view; anchors.horizontalCenter: parent.horizontalCenter }
            Item { width: 1; height: 24 }
            Item {
                width: parent.width
                height: row.implicitHeight * row.scale
                CallControlsRow {
                    id: row
                    view: card.view
                    anchors.horizontalCenter: parent.horizontalCenter
                    transformOrigin: Item.Top
                    scale: Math.min(1, parent.width / Math.max(1, implicitWidth))
                }
            }
        }
    }
}
