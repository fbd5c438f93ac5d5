import QtQuick
import Nolu

// The in-app banner card: a tap opens the banner's chat, a sideways swipe
// only dismisses it.
Rectangle {
    id: card
    objectName: "inAppBanner"
    property var service: null

    // A tap opens the chat: a button to screen readers.
    Accessible.role: Accessible.Button
    Accessible.name: card.service ? card.service.title : ""
    Accessible.description: card.service ? card.service.body : ""
    Accessible.onPressAction: if (card.service) card.service.activate()

    implicitHeight: Math.max(56, content.implicitHeight + 24)
    radius: Theme.radiusXLarge
    color: Theme.notice

    Rectangle {
        // Soft shadow.
        z: -1
        x: 0
        y: 3
        width: parent.width
        height: parent.height
        radius: parent.radius
        color: Theme.shadow
        opacity: 0.16
    }

    Row {
        id: content
        x: 14
        width: parent.width - 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Rectangle {
            width: 32
            height: 32
            radius: Theme.radiusSheet
            color: Qt.alpha(Theme.onAccent, 0.2)
            anchors.verticalCenter: parent.verticalCenter
            TintedSvgIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                asset: "assets/icons/notification.svg"
                color: Theme.onAccent
            }
        }

        Column {
            width: content.width - 32 - 20 - content.spacing * 2
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Text {
                textFormat: Text.PlainText
                objectName: "bannerTitle"
                width: parent.width
                text: card.service ? card.service.title : ""
                color: Theme.onAccent
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                textFormat: Text.PlainText
                objectName: "bannerBody"
                width: parent.width
                visible: text !== ""
                text: card.service ? card.service.body : ""
                color: Qt.alpha(Theme.onAccent, 0.85)
                font.pixelSize: Theme.fontBodyMedium
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        TintedSvgIcon {
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            asset: "assets/icons/chevron_right.svg"
            color: Qt.alpha(Theme.onAccent, 0.8)
            // Points towards the end of the line.
            mirror: card.LayoutMirroring.enabled
        }
    }

    TapHandler {
        onTapped: if (card.service) card.service.activate()
    }

    DragHandler {
        id: swipe
        target: null
        xAxis.enabled: true
        yAxis.enabled: false
        onActiveChanged: {
            if (!active && Math.abs(translation.x) > 72 && card.service)
                card.service.hide()
        }
    }
    transform: Translate { x: swipe.active ? swipe.translation.x : 0 }
    opacity: swipe.active ? Math.max(0.3, 1 - Math.abs(swipe.translation.x) / 240) : 1
}
