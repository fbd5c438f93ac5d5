pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Media

// A message's pictures and videos over the whole window, one page each, with
// a counter such as 2/5. Swipe, the arrow buttons or the Left and Right keys
// page (not while the picture on screen is zoomed: then a drag pans it, and
// the arrow buttons wait, keeping the keyboard); Escape or a page's close
// button closes.
FocusScope {
    id: root
    objectName: "chat_message_media_swipe_viewer"
    property int dialogId: -1
    property var items: []
    property int initialIndex: 0
    readonly property alias swipeState: viewerState
    readonly property alias pages: pages

    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("a11y_media_viewer")

    MediaSwipeViewerState {
        id: viewerState
        items: root.items
    }
    Component.onCompleted: {
        viewerState.start(root.initialIndex);
        pages.positionViewAtIndex(viewerState.currentIndex, ListView.Beginning);
        pages.currentIndex = viewerState.currentIndex;
    }

    function close() {
        if (root.dialogId >= 0)
            CoreViews.dialogs.dismiss(root.dialogId);
    }
    function go(index) {
        if (index < 0)
            return;
        pages.currentIndex = index;
        viewerState.pageChanged(index);
    }

    Keys.onPressed: event => {
        if (event.modifiers & (Qt.AltModifier | Qt.MetaModifier | Qt.ControlModifier | Qt.ShiftModifier))
            return;
        if (event.key === Qt.Key_Escape)
            root.close();
        else if ((event.key === Qt.Key_Right || event.key === Qt.Key_PageDown) && viewerState.nextIndex() >= 0)
            root.go(viewerState.nextIndex());
        else if ((event.key === Qt.Key_Left || event.key === Qt.Key_PageUp) && viewerState.previousIndex() >= 0)
            root.go(viewerState.previousIndex());
        else
            return;
        event.accepted = true;
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.mediaBackground
    }

    ListView {
        id: pages
        objectName: "chat_message_media_swipe_viewer_pages"
        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 200
        boundsBehavior: Flickable.StopAtBounds
        interactive: !viewerState.isPageLocked
        clip: true
        focus: true
        keyNavigationEnabled: false
        model: viewerState.items.length
        onCurrentIndexChanged: viewerState.pageChanged(currentIndex)

        delegate: FocusScope {
            id: page
            required property int index
            readonly property string kind: viewerState.pageKind(index)
            readonly property bool current: ListView.isCurrentItem
            width: pages.width
            height: pages.height
            focus: current
            // By file: a bound inline component cannot be made by a Loader.
            Loader {
                id: content
                anchors.fill: parent
                focus: true
                // The page's inputs go in before it completes: a video page
                // resolves its copy once, when it is made.
                Component.onCompleted: {
                    const name = viewerState.nameAt(page.index);
                    const url = viewerState.urlAt(page.index);
                    if (page.kind === "image")
                        setSource("MarkdownImageViewer.qml", { url: url, alt: name, name: name });
                    else if (page.kind === "video")
                        setSource("MediaVideoPage.qml", { url: url, title: name,
                                                          autoplay: page.index === viewerState.currentIndex });
                }
                onLoaded: if (page.kind === "video") item.active = Qt.binding(() => page.current)
            }
            Connections {
                target: content.item
                ignoreUnknownSignals: true
                function onZoomChanged(notZoomed) {
                    viewerState.lockChanged(page.index, !notZoomed);
                }
                function onCloseRequested() {
                    root.close();
                }
            }
            Rectangle {
                anchors.fill: parent
                visible: page.kind === "empty"
                color: Theme.mediaBackground
            }
        }
    }

    Rectangle {
        objectName: "chat_message_media_swipe_viewer_index"
        visible: viewerState.counterText !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        height: 26
        width: counter.implicitWidth + 20
        radius: height / 2
        color: Theme.mediaScrim
        Text {
            id: counter
            anchors.centerIn: parent
            text: viewerState.counterText
            textFormat: Text.PlainText
            color: Theme.onMedia
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }

    MediaRoundButton {
        objectName: "chat_message_media_swipe_viewer_previous"
        visible: viewerState.items.length > 1
        enabled: viewerState.currentIndex > 0
        waiting: viewerState.isPageLocked
        anchors.verticalCenter: parent.verticalCenter
        x: 12
        asset: "assets/icons/chevron_left.svg"
        tip: I18n.t("media_viewer_previous")
        onClicked: root.go(viewerState.previousIndex())
    }
    MediaRoundButton {
        objectName: "chat_message_media_swipe_viewer_next"
        visible: viewerState.items.length > 1
        enabled: viewerState.currentIndex < viewerState.items.length - 1
        waiting: viewerState.isPageLocked
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: 12
        asset: "assets/icons/chevron_right.svg"
        tip: I18n.t("media_viewer_next")
        onClicked: root.go(viewerState.nextIndex())
    }
}
