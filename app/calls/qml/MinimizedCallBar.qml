import QtQuick
import Nolu
import Nolu.Calls

// The call shrunk to a bar above the pages: who, how long, back to the
// overlay (a click on the bar or its restore button) and hang up.
Rectangle {
    id: bar
    required property CallView view
    objectName: "minimizedCallBar"
    height: 48
    radius: 12
    color: Theme.callBar
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: I18n.t("call_restore") + ", " + nameText.text
    Accessible.onPressAction: bar.view.restore()
    Keys.onReturnPressed: bar.view.restore()
    Keys.onEnterPressed: bar.view.restore()
    Keys.onSpacePressed: bar.view.restore()

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: bar.view.restore()
    }
    FocusRing { radius: 12; contrasting: true }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8
        CallPulseIndicator { anchors.verticalCenter: parent.verticalCenter }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 10 - 36 - 36 - 3 * 8
            Text {
                id: nameText
                width: parent.width
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.onMedia
                text: bar.view.peerName !== "" ? bar.view.peerName : I18n.t("call_unknown_caller")
            }
            CallQueueIndicator { view: bar.view; compact: true }
        }
        RoundButtonFace {
            objectName: "callBarRestore"
            anchors.verticalCenter: parent.verticalCenter
            icon: "assets/icons/restore.svg"
            iconSize: 20
            fill: Qt.alpha(Theme.onMedia, 0.2)
            name: I18n.t("call_restore")
            onClicked: bar.view.restore()
        }
        RoundButtonFace {
            objectName: "callBarHangUp"
            anchors.verticalCenter: parent.verticalCenter
            icon: "assets/icons/call_end.svg"
            iconSize: 18
            fill: Theme.callHangUp
            name: I18n.t("call_hangup")
            onClicked: bar.view.hangUp()
        }
    }
}
