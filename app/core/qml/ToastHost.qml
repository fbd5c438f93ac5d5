pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu

// The toast layer: shown toasts stacked top-down in the order they were
// asked for, 20 from the sides and 10 below the top. It takes no input, so
// taps reach the page beneath. The toasts sit in the window's popup layer,
// above every popup: a toast that answers an action taken in the picture
// viewer or a dialog shows while that is still open.
Item {
    id: host
    objectName: "toastHost"
    anchors.fill: parent
    z: 1000
    property real topInset: 0
    readonly property var service: CoreViews.toast

    // No service: the program's shell was not made (a view on its own).
    Component.onCompleted: if (service) service.attachHost()
    Component.onDestruction: if (service) service.detachHost()

    // Only as large as the toasts it shows: over the popups, an item of the
    // layer that is in no popup takes the events a modal popup blocks (the
    // wheel in the picture viewer).
    Item {
        id: layer
        parent: (host.Overlay.overlay as Item) ?? host
        x: 20
        y: host.topInset + 10
        width: stack.width
        height: stack.height
        z: 1000
        visible: host.visible

        Column {
            id: stack
            width: Math.max(0, host.width - 40)
            spacing: 8

            Repeater {
                model: host.service

                delegate: Item {
                    id: toast
                    required property string message
                    required property bool isError
                    objectName: "toast"
                    // Announced when it appears.
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: toast.message
                    width: stack.width
                    height: box.height

                    Rectangle {
                        // A soft shadow under the box.
                        x: box.x
                        y: box.y + 2
                        width: box.width
                        height: box.height
                        radius: box.radius
                        color: Theme.shadow
                        opacity: 0.12
                    }

                    Rectangle {
                        id: box
                        objectName: "toastBox"
                        readonly property real maxWidth: toast.width
                        width: Math.min(maxWidth, row.implicitWidth + 32)
                        height: Math.max(40, text.implicitHeight + 20)
                        x: (toast.width - width) / 2
                        radius: Theme.radiusMedium
                        color: toast.isError ? Theme.error : Theme.success

                        Row {
                            id: row
                            x: 16
                            spacing: 8
                            anchors.verticalCenter: parent.verticalCenter

                            TintedSvgIcon {
                                width: 18
                                height: 18
                                anchors.verticalCenter: parent.verticalCenter
                                asset: toast.isError ? "assets/icons/toast_error.svg" : "assets/icons/toast_success.svg"
                                color: Theme.onAccent
                            }

                            Text {
                                id: text
                                textFormat: Text.PlainText
                                objectName: "toastText"
                                Accessible.ignored: true
                                width: Math.min(implicitWidth, box.maxWidth - 32 - 26)
                                anchors.verticalCenter: parent.verticalCenter
                                text: toast.message
                                color: Theme.onAccent
                                font.pixelSize: Theme.fontBodyLarge
                                font.weight: Font.Medium
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                    }

                    opacity: 0
                    Component.onCompleted: opacity = 1
                    Behavior on opacity { NumberAnimation { duration: 160 } }
                }
            }
        }
    }
}
