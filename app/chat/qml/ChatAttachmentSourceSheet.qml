import QtQuick
import QtQuick.Controls
import Nolu

// Where a picture or a video comes from: the camera or the file picker. A
// sheet from the bottom of the window; Cancel, Escape or a tap outside close
// it without a choice. Without a camera the capture entry stays disabled and
// says why.
AppPopup {
    id: sheet
    objectName: "chat_attachment_source_sheet"
    // Screen readers announce the popup by this name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("a11y_chat_attachment_toggle"))
    property bool cameraAvailable: false
    // "image" or "video": what the chosen source is asked for.
    property string kind: "image"
    signal chosen(string kind, bool fromCamera)

    function openFor(what) {
        sheet.kind = what;
        open();
    }

    function choose(fromCamera) {
        const what = sheet.kind;
        close();
        chosen(what, fromCamera);
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width : 480, 480)
    x: parent ? (parent.width - width) / 2 : 0
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
    height: column.implicitHeight

    enter: Transition { enabled: !sheet.desktopForm; NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 180; easing.type: Easing.OutCubic } }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusSheet
        // Square bottom corners: only the top is rounded.
        Rectangle {
            visible: !sheet.desktopForm
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }

    // The first entry that can be used takes the focus, shown as keyboard focus.
    onOpened: (sheet.cameraAvailable ? capture : gallery).forceActiveFocus(Qt.TabFocusReason)

    component SourceEntry: AbstractButton {
        id: entry
        property string iconAsset: ""
        property color tint: Theme.textBody
        width: parent ? parent.width : 0
        height: 52
        leftPadding: Theme.pagePadding + 4
        rightPadding: Theme.pagePadding
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle {
            color: entry.hovered || entry.visualFocus ? Theme.surfaceMuted : Theme.transparent
            border.width: entry.visualFocus ? 2 : 0
            border.color: Theme.accent
        }
        contentItem: Row {
            spacing: Theme.spacingLarge
            TintedSvgIcon {
                anchors.verticalCenter: parent.verticalCenter
                asset: entry.iconAsset
                color: entry.enabled ? entry.tint : Theme.textDisabled
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: entry.availableWidth - 24 - Theme.spacingLarge
                text: entry.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontBodyLarge
                color: entry.enabled ? entry.tint : Theme.textDisabled
                Accessible.ignored: true
            }
        }
    }

    Column {
        id: column
        width: sheet.width
        topPadding: Theme.spacingSmall
        bottomPadding: Theme.spacingSmall
        Accessible.role: Accessible.Dialog
        Accessible.name: I18n.t(sheet.kind === "video" ? "chat_attachment_upload_video" : "chat_attachment_upload_image")

        BottomSheetDragHandle { anchors.horizontalCenter: parent.horizontalCenter }
        Item { width: 1; height: Theme.spacingSmall }

        // A disabled entry takes no hover, so the hint hangs on its frame.
        Item {
            id: captureFrame
            width: parent.width
            height: capture.height
            HoverHandler { id: captureHover }
            ToolTip.visible: !sheet.cameraAvailable && captureHover.hovered
            ToolTip.text: I18n.t("chat_attachment_source_no_camera")
            ToolTip.delay: 300
            SourceEntry {
                id: capture
                objectName: "chat_attachment_source_camera"
                enabled: sheet.cameraAvailable
                iconAsset: "assets/icons/camera.svg"
                text: I18n.t("chat_attachment_source_capture")
                KeyNavigation.down: gallery
                KeyNavigation.tab: gallery
                KeyNavigation.up: cancel
                KeyNavigation.backtab: cancel
                Accessible.description: sheet.cameraAvailable ? "" : I18n.t("chat_attachment_source_no_camera")
                onClicked: sheet.choose(true)
            }
        }
        SourceEntry {
            id: gallery
            objectName: "chat_attachment_source_gallery"
            iconAsset: sheet.kind === "video" ? "assets/icons/video.svg" : "assets/icons/image.svg"
            text: I18n.t("chat_attachment_source_gallery")
            // Keys go round the entries that can be used, never out of the sheet.
            KeyNavigation.down: cancel
            KeyNavigation.tab: cancel
            KeyNavigation.up: sheet.cameraAvailable ? capture : cancel
            KeyNavigation.backtab: sheet.cameraAvailable ? capture : cancel
            onClicked: sheet.choose(false)
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.divider
        }
        SourceEntry {
            id: cancel
            objectName: "chat_attachment_source_cancel"
            text: I18n.t("common_cancel")
            iconAsset: "assets/icons/close.svg"
            tint: Theme.destructive
            KeyNavigation.down: sheet.cameraAvailable ? capture : gallery
            KeyNavigation.tab: sheet.cameraAvailable ? capture : gallery
            KeyNavigation.up: gallery
            KeyNavigation.backtab: gallery
            onClicked: sheet.close()
        }
    }
}
