import QtQuick
import Nolu
import Nolu.Media

// A zoomable picture: its child fills the viewer at scale 1 and zooms from
// 1 to 6 with the wheel, a pinch, a double tap or the registry's buttons,
// pans with a drag while zoomed, and asks to be dismissed by a tap on the
// unzoomed picture or a swipe down on a touch screen (MediaZoomState holds
// the rules). The move cursor shows while zoomed.
Item {
    id: viewer
    objectName: "mediaZoomViewer"
    property MediaZoomRegistry registry
    default property alias content: surface.data
    readonly property alias zoom: zoomState
    signal dismissRequested

    MediaZoomState {
        id: zoomState
        registry: viewer.registry
        viewportWidth: viewer.width
        viewportHeight: viewer.height
        onDismissRequested: viewer.dismissRequested()
    }

    Item {
        id: surface
        objectName: "mediaZoomSurface"
        width: viewer.width
        height: viewer.height
        transform: [
            Scale { xScale: zoomState.scale; yScale: zoomState.scale },
            Translate { x: zoomState.translateX; y: zoomState.translateY }
        ]
    }

    HoverHandler {
        cursorShape: zoomState.zoomed ? Qt.SizeAllCursor : Qt.ArrowCursor
    }
    WheelHandler {
        onWheel: event => zoomState.wheel(event.angleDelta.x, event.angleDelta.y, event.x, event.y)
    }
    // A single tap waits out the double-tap interval, so a double tap never
    // dismisses on its first tap.
    Timer {
        id: singleTapTimer
        interval: zoomState.doubleTapInterval
        onTriggered: zoomState.singleTap()
    }
    TapHandler {
        onTapped: (point, button) => {
            if (tapCount >= 2) {
                singleTapTimer.stop();
                zoomState.doubleTapDown(point.position.x, point.position.y);
                zoomState.doubleTap();
            } else {
                singleTapTimer.restart();
            }
        }
    }
    DragHandler {
        id: pan
        target: null
        enabled: zoomState.zoomed
        property point last
        onActiveChanged: {
            if (active)
                last = Qt.point(0, 0);
            else
                zoomState.interactionEnded();
        }
        onTranslationChanged: {
            zoomState.panBy(translation.x - last.x, translation.y - last.y);
            last = Qt.point(translation.x, translation.y);
        }
    }
    PinchHandler {
        target: null
        property real last: 1
        onActiveChanged: {
            if (active) {
                last = 1;
                zoomState.pointerMoved();
            } else {
                zoomState.interactionEnded();
            }
        }
        onActiveScaleChanged: {
            zoomState.pinchBy(activeScale / last, centroid.position.x, centroid.position.y);
            last = activeScale;
        }
    }
    // One finger on a touch screen: a swipe down closes the unzoomed picture.
    DragHandler {
        target: null
        acceptedDevices: PointerDevice.TouchScreen
        maximumPointCount: 1
        enabled: !zoomState.zoomed
        onActiveChanged: {
            if (active)
                zoomState.pointerDown(true, centroid.pressPosition.x, centroid.pressPosition.y);
            else
                zoomState.pointerUp(centroid.pressPosition.x + translation.x, centroid.pressPosition.y + translation.y);
        }
        onCanceled: zoomState.pointerCancelled()
    }
}
