import QtQuick
import Nolu
import Nolu.Media

// A video over the whole window: a spinner until its source is known (its
// local copy, a tailnet host's stream through the media proxy, or the copy
// downloaded into the media cache first), then the player.
FocusScope {
    id: page
    objectName: "media_video_page"
    property int dialogId: -1
    property string url
    property string title
    property bool autoplay: true
    // False while the swipe viewer shows another page: the video pauses.
    property bool active: true
    property bool standalone: false
    readonly property alias videoPageState: pageState
    signal closeRequested

    focus: true
    onCloseRequested: if (page.dialogId >= 0) CoreViews.dialogs.dismiss(page.dialogId)

    MediaVideoPageState {
        id: pageState
        url: page.url
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.mediaBackground
    }
    BusyIndicatorRing {
        objectName: "media_video_page_spinner"
        anchors.centerIn: parent
        visible: !pageState.resolved
        color: Theme.onMedia
    }
    Keys.onEscapePressed: page.closeRequested()
    MediaRoundButton {
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 8
        visible: !pageState.resolved
        asset: "assets/icons/close.svg"
        tip: I18n.t("media_video_close")
        onClicked: page.closeRequested()
    }

    // By file, with its inputs set before it completes (its player opens then).
    Loader {
        id: player
        anchors.fill: parent
        focus: true
        function load() {
            if (pageState.resolved && !player.item)
                setSource("VideoPreviewDialog.qml", { sourceUrl: page.url, cachedPath: pageState.cachedPath,
                                                      streamUrl: pageState.streamUrl,
                                                      title: page.title, autoplay: page.autoplay });
        }
        Component.onCompleted: load()
        onLoaded: item.active = Qt.binding(() => page.active)
    }
    Connections {
        target: pageState
        function onResolvedChanged() {
            player.load();
        }
    }
    Connections {
        target: player.item
        ignoreUnknownSignals: true
        function onCloseRequested() {
            page.closeRequested();
        }
    }
}
