pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// Places the in-app banner 12 from the window's sides at `topOffset` while a
// banner is set and the overlay layer allows it (`allowed`: signed in and no
// call panel covering the page).
Item {
    id: host
    objectName: "inAppBannerHost"
    anchors.fill: parent
    z: 800
    property bool allowed: true
    property real topOffset: 8
    readonly property var service: CoreViews.inAppBanner
    readonly property bool showing: allowed && service !== null && service.hasBanner

    InAppBannerView {
        x: 12
        y: host.topOffset
        width: host.width - 24
        visible: host.showing
        service: host.service
    }
}
