import QtQuick
import Nolu
import Nolu.Calls

// The status line of a call: the place in the queue, the connecting step, or
// the connected time, read again once a second while shown.
Row {
    id: line
    required property CallView view
    property bool compact: false
    property int tick: 0
    spacing: 8

    Timer {
        interval: 1000
        repeat: true
        running: line.visible && line.view.hasCall
        onTriggered: line.tick++
    }
    BusyIndicatorRing {
        visible: !line.compact && line.view.lineKind === "queued"
        width: 14
        height: 14
        anchors.verticalCenter: parent.verticalCenter
        color: Qt.alpha(Theme.onMedia, 0.54)
    }
    Text {
        objectName: "callStatusLine"
        textFormat: Text.PlainText
        font.pixelSize: line.compact ? 11 : 16
        color: Qt.alpha(Theme.onMedia, line.compact ? 0.7 : 0.54)
        text: {
            line.tick  // read again with each tick
            const v = line.view
            if (v.lineKind === "queued")
                return line.compact ? I18n.t("call_queue_waiting") + " #" + v.queuePosition
                                    : I18n.t("call_queue_waiting") + " " + I18n.t("call_queue_position").arg(v.queuePosition)
            if (v.lineKind === "connecting")
                return I18n.t(v.connectingTextKey)
            return v.clockText()
        }
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
