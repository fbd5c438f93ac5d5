import QtQuick
import Nolu
import Nolu.Chat

// A small round gauge with a short label in its middle and an optional inner
// second measure (secondPercent below 0: none).
Item {
    id: ring
    property string label
    property real percent: 0
    property color colour: Theme.accent
    property real size: 40
    property bool inactive: false
    // The label's ink: the ring has no fill, so its label stands on what is
    // under it (in the chat, the chat's own background).
    property color labelColour: Theme.textPrimary
    property real secondPercent: -1
    signal tapped

    width: size
    height: size
    Accessible.role: Accessible.Button
    Accessible.name: ring.label
    activeFocusOnTab: !ring.inactive

    PercentageRingPainter {
        readonly property color ink: ring.inactive ? Theme.textDisabled : ring.colour
        readonly property color secondInk: ring.inactive ? Theme.textDisabled : Theme.success
        anchors.fill: parent
        percent: Math.max(0, Math.min(100, ring.percent))
        progressColor: ink
        trackColor: ProgressRingRules.trackOf(ink)
        innerPercent: ring.secondPercent >= 0 ? Math.min(100, ring.secondPercent) : undefined
        innerProgressColor: secondInk
        innerTrackColor: ProgressRingRules.trackOf(secondInk)
    }
    Text {
        anchors.centerIn: parent
        text: ring.label
        font.pixelSize: ProgressRingRules.labelSize(ring.label, ring.size)
        font.weight: Font.DemiBold
        lineHeight: 1.0
        color: ring.inactive ? Theme.textDisabled : ring.labelColour
        textFormat: Text.PlainText
    }
    Rectangle {
        anchors.fill: parent
        radius: ring.size / 2
        color: Theme.textPrimary
        opacity: tap.pressed ? 0.08 : 0
    }
    MouseArea {
        id: tap
        anchors.fill: parent
        enabled: !ring.inactive
        onClicked: mouse => {
            const dx = mouse.x - ring.size / 2, dy = mouse.y - ring.size / 2
            if (dx * dx + dy * dy <= ring.size * ring.size / 4)
                ring.tapped()
        }
    }
    Keys.onSpacePressed: if (!ring.inactive) ring.tapped()
}
