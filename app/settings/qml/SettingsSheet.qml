import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Settings

// A modal bottom sheet of the settings pages: rounded top corners (16), the
// drag handle, then its content, which scrolls when it is taller than
// `heightFactor` of the window. Escape closes it; closing gives the focus
// back to the row that opened it.
AppPopup {
    id: sheet
    property string title: ""
    property bool handle: true
    // A close button at the end of the title's row.
    property bool closeButton: false
    property real heightFactor: 0.6
    default property alias content: body.data
    property Item opener: null
    // Screen readers announce the popup by this name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => sheet.title)

    parent: Overlay.overlay
    // A dialog it opens (a confirmation, a secret) stacks over it.
    modal: true
    focus: true
    width: Math.min(560, parent ? parent.width : 560)
    x: ((parent ? parent.width : width) - width) / 2
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
    height: Math.min(implicitHeight, (parent ? parent.height : 600) * heightFactor)
    topPadding: 8
    bottomPadding: 12
    leftPadding: 0
    rightPadding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: Theme.surface
        radius: 16
        Rectangle { visible: !sheet.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: 16; color: Theme.surface }
    }
    onOpened: {
        // The first option takes the keys.
        for (let i = 0; i < body.children.length; ++i) {
            const c = body.children[i]
            if (c.visible && c.activeFocusOnTab) { c.forceActiveFocus(); return }
        }
        body.nextItemInFocusChain(true).forceActiveFocus()
    }
    // The keys go back to the row that opened the sheet as soon as it starts
    // to close, and again once the popup has handed the focus to the window.
    onAboutToHide: if (opener) opener.forceActiveFocus()
    onClosed: refocus.start()
    Timer {
        id: refocus
        interval: 0
        // Not when the user has moved on to another control meanwhile.
        onTriggered: {
            if (!sheet.opener || !sheet.opener.visible || sheet.opener.activeFocus)
                return
            const focused = sheet.opener.Window.activeFocusItem
            if (!focused || !focused.activeFocusOnTab)
                sheet.opener.forceActiveFocus()
        }
    }

    function openFrom(item) {
        opener = item
        // The popup gives the focus back to where it was when it opened.
        if (item) item.forceActiveFocus()
        open()
    }

    Flickable {
        anchors.fill: parent
        // Found by tests and tools while the sheet shows.
        objectName: sheet.objectName !== "" ? sheet.objectName + "Content" : ""
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        contentWidth: width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: sheet.title }
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        Column {
            id: column
            width: parent.width
            BottomSheetDragHandle {
                visible: sheet.handle
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Item {
                visible: sheet.title !== "" || sheet.closeButton
                width: parent.width
                implicitHeight: Math.max(heading.implicitHeight, closer.visible ? closer.implicitHeight : 0)
                Text {
                    id: heading
                    anchors.left: parent.left
                    anchors.right: closer.visible ? closer.left : parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: Theme.spacingLarge
                    rightPadding: Theme.spacingLarge
                    bottomPadding: Theme.spacingSmall
                    text: sheet.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontSheetTitle
                    font.weight: Font.Bold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                AppToolButton {
                    id: closer
                    objectName: sheet.objectName !== "" ? sheet.objectName + "Close" : ""
                    visible: sheet.closeButton
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.spacingSmall
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 40
                    implicitHeight: 40
                    Accessible.name: I18n.t("common_close")
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.text: I18n.t("common_close")
                    TintedSvgIcon {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        asset: "assets/icons/close.svg"
                        color: Theme.textSecondary
                    }
                    onClicked: sheet.close()
                }
            }
            Column {
                id: body
                width: parent.width
            }
        }
    }
}
