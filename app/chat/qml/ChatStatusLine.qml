import QtQuick
import Nolu
import Nolu.Chat

// The line under an own message, at its bubble's right edge: how far its
// delivery to the agent got, the send's status and, under a failed message,
// the retry link.
Row {
    id: line
    required property ChatMessageRow host
    readonly property string statusKind: host.statusKind
    readonly property string statusText: host.statusText
    readonly property bool retry: host.retry
    readonly property string deliveryMark: host.deliveryMark
    readonly property string deliveryMarkText: host.deliveryMarkText
    readonly property real textScale: host.textScale
    signal retryClicked()
    onRetryClicked: if (host.ctrl) host.ctrl.actions.retryMessage("", host.msgId)

    anchors.right: parent.right
    spacing: 6
    topPadding: 2
    bottomPadding: 2
    Loader {
        active: line.deliveryMark !== ""
        visible: active
        anchors.verticalCenter: parent.verticalCenter
        source: active ? Qt.resolvedUrl("ChatDeliveryMark.qml") : ""
        onLoaded: {
            const mark = item as ChatDeliveryMark
            mark.mark = Qt.binding(() => line.deliveryMark)
            mark.text = Qt.binding(() => line.deliveryMarkText)
            mark.textScale = Qt.binding(() => line.textScale)
            mark.ink = Qt.binding(() => line.host.ctrl ? line.host.ctrl.backgroundMutedInk : Theme.textMuted)
        }
    }
    Text {
        objectName: "chatStatusText"
        visible: text !== ""
        text: line.statusText
        font.pixelSize: 11 * line.textScale
        color: line.statusKind === "error" ? Theme.error : line.host.ctrl ? line.host.ctrl.backgroundMutedInk : Theme.textMuted
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
    }
    // Made only under a failed message. By file: a bound inline component
    // cannot be made by a Loader inside a list's delegate.
    Loader {
        id: retryLink
        active: line.retry
        visible: active
        anchors.verticalCenter: parent.verticalCenter
        source: active ? Qt.resolvedUrl("ChatRetryLink.qml") : ""
        onLoaded: (item as ChatRetryLink).textScale = Qt.binding(() => line.textScale)
    }
    Connections {
        target: retryLink.item as ChatRetryLink
        function onClicked() { line.retryClicked() }
    }
}
