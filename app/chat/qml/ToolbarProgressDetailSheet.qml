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
    readonly property real shown: CoreViews.clampedProgressPercent(sheet.percent)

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
    topPadding: 16
    bottomPadding: 24
    leftPadding: 20
    rightPadding: 20
    background: Rectangle {
        color: Theme.surface
        radius: 16
        Rectangle { visible: !sheet.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: 16; color: Theme.surface }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        // The bar and 16 below it (hidden where the sheet is a dialog).
        BottomSheetDragHandle {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 20
        }
        Text {
            objectName: "chat_toolbar_progress_detail_title"
            Layout.fillWidth: true
            text: sheet.title
            font.pixelSize: 14
            color: Qt.alpha(Theme.textPrimary, 0.7)
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
        }
        Row {
            Layout.topMargin: 12
            Text {
                id: number
                objectName: "chat_toolbar_progress_detail_percent"
                text: CoreViews.progressPercentText(sheet.percent)
                font.pixelSize: 36
                font.weight: Font.Bold
                lineHeight: 1.0
                color: sheet.colour
                textFormat: Text.PlainText
            }
            Text {
                // On the number's bottom, 2 from it and 4 above its foot.
                y: number.height - height - 4
                leftPadding: 2
                text: "%"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: sheet.colour
                textFormat: Text.PlainText
            }
        }
        Rectangle {
            objectName: "chat_toolbar_progress_detail_bar"
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.preferredHeight: 6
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
            Layout.topMargin: 16
            text: sheet.detail
            font.pixelSize: 13
            lineHeight: 1.6
            color: Qt.alpha(Theme.textPrimary, 0.6)
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
        }
    }
}
