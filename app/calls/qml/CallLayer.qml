import QtQuick
import Nolu
import Nolu.Calls

// The call's layer over every page: the overlay (a card on wide windows, the
// whole window on narrow ones), the minimised bar, the incoming call view
// and the agent picker. The shell gives the places; the view gives the rest.
Item {
    id: callLayer
    required property CallView view
    // Where the overlay goes: "card" (`cardRect`, its content `panelHeight`
    // high in a scroll view) or "full".
    property string overlayPlace: "full"
    property rect cardRect
    property real panelHeight: 600
    property real barY: 8
    property real sideMargin: 12
    // The item that had the keyboard before a call screen took it.
    property Item returnFocus: null

    readonly property bool modalShown: view.incomingShown || view.pickerShown ||
                                       view.layout === "full" || view.layout === "card"
    onModalShownChanged: {
        if (modalShown) {
            const holder = callLayer.Window.activeFocusItem
            if (holder && !callLayer.contains(callLayer.mapFromItem(holder, 0, 0)))
                callLayer.returnFocus = holder
        } else if (callLayer.returnFocus) {
            callLayer.returnFocus.forceActiveFocus()
            callLayer.returnFocus = null
        }
    }

    // The overlay.
    Rectangle {
        id: scrim
        anchors.fill: parent
        visible: (callLayer.view.layout === "full" || callLayer.view.layout === "card") && callLayer.overlayPlace === "card"
        color: Theme.scrim
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: wheel => wheel.accepted = true }
    }
    Item {
        id: panelFrame
        visible: callLayer.view.layout === "full" || callLayer.view.layout === "card"
        x: callLayer.overlayPlace === "card" ? callLayer.cardRect.x : 0
        y: callLayer.overlayPlace === "card" ? callLayer.cardRect.y : 0
        width: callLayer.overlayPlace === "card" ? callLayer.cardRect.width : callLayer.width
        height: callLayer.overlayPlace === "card" ? callLayer.cardRect.height : callLayer.height
        Rectangle {
            visible: callLayer.overlayPlace === "card"
            anchors.fill: parent
            anchors.topMargin: 8
            radius: 20
            color: Qt.alpha(Theme.mediaBackground, 0.4)
        }
        Flickable {
            anchors.fill: parent
            clip: true
            contentHeight: callLayer.overlayPlace === "card" ? callLayer.panelHeight : height
            boundsBehavior: Flickable.StopAtBounds
            Loader {
                id: panel
                width: parent.width
                height: callLayer.overlayPlace === "card" ? callLayer.panelHeight : panelFrame.height
                active: panelFrame.visible
                sourceComponent: callLayer.view.layout === "card" ? cardComponent : overlayComponent
                onLoaded: if (!callLayer.view.incomingShown && !callLayer.view.pickerShown) (item as Item).forceActiveFocus()
            }
        }
    }
    Component {
        id: overlayComponent
        CallOverlay { view: callLayer.view; cornerRadius: callLayer.overlayPlace === "card" ? 20 : 0 } // qmllint disable unqualified
    }
    Component { id: cardComponent; AiCallCard { view: callLayer.view } } // qmllint disable unqualified

    // The bar.
    Loader {
        objectName: "minimizedCallBarHost"
        active: callLayer.view.layout === "bar"
        x: callLayer.sideMargin
        y: callLayer.barY
        width: callLayer.width - 2 * callLayer.sideMargin
        sourceComponent: MinimizedCallBar { view: callLayer.view } // qmllint disable unqualified
    }

    // The incoming call and the picker, above everything of the call.
    Loader {
        anchors.fill: parent
        active: callLayer.view.incomingShown
        sourceComponent: IncomingCallView { view: callLayer.view } // qmllint disable unqualified
        onLoaded: (item as Item).forceActiveFocus()
    }
    Loader {
        anchors.fill: parent
        active: callLayer.view.pickerShown
        sourceComponent: VoiceAgentPicker { view: callLayer.view } // qmllint disable unqualified
        onLoaded: (item as Item).forceActiveFocus()
    }
}
