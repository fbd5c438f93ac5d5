pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// Places the in-app banner at (`leftOffset`, `topOffset`), `bannerWidth`
// wide, while a banner is set and the overlay layer allows it (`allowed`:
// signed in and no call panel covering the page). The card is made after the
// window's first frame, or at once when a banner shows before that.
Item {
    id: host
    objectName: "inAppBannerHost"
    anchors.fill: parent
    z: 800
    property bool allowed: true
    property real topOffset: 8
    property real leftOffset: 12
    property real bannerWidth: width - 24
    readonly property var service: CoreViews.inAppBanner
    readonly property bool showing: allowed && service !== null && service.hasBanner

    AfterFirstFrameLoader {
        id: card
        wanted: host.showing
        x: host.leftOffset
        y: host.topOffset
        width: host.bannerWidth
        visible: host.showing
        source: "InAppBannerView.qml"
    }
    Binding { target: card.item; property: "service"; value: host.service; when: card.item !== null }
}
