import QtQuick
import Nolu.Chat

// A progress ring whose second measure is the elapsed share of a time
// window; it refreshes once a minute while shown.
ProgressRing {
    id: timed
    property real resetAt: 0
    property real windowMs: 0
    property real now: Date.now()
    secondPercent: ProgressRingRules.elapsedPercent(timed.windowMs, timed.resetAt, timed.now)

    Timer {
        interval: 60000
        repeat: true
        running: timed.visible
        onTriggered: timed.now = Date.now()
    }
}
