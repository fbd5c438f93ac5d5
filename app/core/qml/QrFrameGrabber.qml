import QtQuick

// Hands what an item shows (a camera's live picture) to `frame` a few times
// a second while it runs, one grab at a time, so a slow decoder never piles
// up frames.
Item {
    id: grabber
    property Item source: null
    property bool running: false
    property int interval: 250
    signal frame(var image)

    property bool grabbing: false
    Timer {
        interval: grabber.interval
        repeat: true
        running: grabber.running && grabber.source !== null
        onTriggered: {
            const source = grabber.source
            if (grabber.grabbing || !source || source.width <= 0 || source.height <= 0) return
            grabber.grabbing = true
            const started = source.grabToImage(function(result) {
                grabber.grabbing = false
                if (grabber.running) grabber.frame(result.image)
            })
            if (!started) grabber.grabbing = false
        }
    }
}
