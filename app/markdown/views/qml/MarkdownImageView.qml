import QtQuick
import Nolu
import Nolu.Media
import Nolu.Markdown

// A message's picture: fitted in its room with rounded corners, a grey
// placeholder while it loads and a broken-image mark when it fails. A click,
// Enter or Space opens it in the zoomable viewer.
Item {
    id: root
    objectName: "markdownImageView"
    property var block: ({})
    property ChatMarkdownView view
    readonly property string src: block.src || ""
    readonly property string alt: block.alt || ""
    readonly property alias picture: picture

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: root.alt !== "" ? root.alt : I18n.t("a11y_markdown_image")
    Accessible.description: picture.status === MediaImageView.Error ? picture.errorText : ""
    Accessible.onPressAction: root.open()
    Keys.onReturnPressed: root.open()
    Keys.onEnterPressed: root.open()
    Keys.onSpacePressed: root.open()

    function open() {
        MediaViews.openImageViewer(root.src, root.alt);
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        visible: picture.status !== MediaImageView.Ready
        color: Qt.alpha(Theme.mediaBackground, 0.07)
        TintedSvgIcon {
            anchors.centerIn: parent
            width: 28
            height: 28
            asset: picture.status === MediaImageView.Error ? "assets/icons/image_error.svg" : "assets/icons/image.svg"
            color: Theme.textMuted
        }
    }
    MediaImageView {
        id: picture
        objectName: "markdownImagePicture"
        anchors.fill: parent
        radius: 8
        source: root.src
        onSourceSizeChanged: if (root.view && sourceSize.width > 0) root.view.imageMeasured(root.src)
    }
    // The keyboard focus mark, made the first time the block has the focus
    // (most never have it).
    property Item focusRing: null
    onActiveFocusChanged: if (activeFocus && !focusRing) focusRing = focusRingComponent.createObject(root)
    Component {
        id: focusRingComponent
        FocusRing {
            radius: 10
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.open()
    }
}
