import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu

// The details of a toolbar gauge: its title, the share large with a "%"
// sign, a bar of it, and the detail text (usage, remaining, reset).
AppPopup {
    id: sheet
    objectName: "chat_toolbar_progress_detail"
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => sheet.title)
    property string title
    property real percent: 0
    property string detail
    property color colour: Theme.accent
    readonly property real shown: Math.max(0, Math.min(100, sheet.percent))

    function openWith(t, p, d, c) {
        sheet.title = t
        sheet.percent = p
        sheet.detail = d
        sheet.colour = c
        open()
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width : 480, 480)
    // As tall as its lines (laid out at the sheet's width), within the window.
    contentHeight: column.implicitHeight
    height: Math.min(contentHeight + topPadding + bottomPadding, parent ? parent.height : 600)
    x: parent ? (parent.width - width) / 2 : 0
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
    topPadding: 8
    bottomPadding: 16
    leftPadding: Theme.spacingLarge
    rightPadding: Theme.spacingLarge
    background: Rectangle {
        color: Theme.surface
        radius: 16
        Rectangle { visible: !sheet.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: 16; color: Theme.surface }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: Theme.spacingSmall
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        BottomSheetDragHandle { Layout.alignment: Qt.AlignHCenter }
        Text {
            Layout.fillWidth: true
            text: sheet.title
            font.pixelSize: Theme.fontTitleMedium
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
        }
        Text {
            text: (Math.round(sheet.shown * 10) / 10) + "%"
            font.pixelSize: Theme.fontHeadline
            font.weight: Font.Bold
            color: sheet.colour
            textFormat: Text.PlainText
        }
        Rectangle {
            Layout.fillWidth: true
            height: 6
            radius: 3
            color: Qt.alpha(sheet.colour, 0.12)
            Rectangle {
                width: parent.width * sheet.shown / 100
                height: parent.height
                radius: 3
                color: sheet.colour
            }
        }
        Text {
            objectName: "chat_toolbar_progress_detail_text"
            visible: sheet.detail !== ""
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: sheet.detail
            color: Theme.textBody
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
        }
    }
}
