import QtQuick
import Nolu
import Nolu.Chat

// The line under an own message: how far its delivery to the agent got,
// the send's status and, under a failed message, the retry link.
Row {
    id: line
    property string statusKind: "none"
    property string statusText
    property bool retry: false
    property string deliveryMark
    property string deliveryMarkText
    property real textScale: 1.0
    signal retryClicked()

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
        }
    }
    Text {
        objectName: "chatStatusText"
        visible: text !== ""
        text: line.statusText
        font.pixelSize: 11 * line.textScale
        color: line.statusKind === "error" ? Theme.error : Theme.textMuted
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
