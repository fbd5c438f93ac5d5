pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// The messages waiting for the chat's agent, from the last to run at the top
// down to the running one: hold or resume, edit in the composer, delete,
// clear (asked first), a long press and drag to a new place or onto another
// message to merge the two, and Ctrl+Up / Ctrl+Down (or the arrow buttons)
// to move a message by keyboard.
AppPopup {
    id: popup
    objectName: "chat_queue_sheet"
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => popup.sheet ? popup.sheet.title : "")
    property var sheet: null

    function openWith(s) {
        popup.sheet = s
        if (s) open()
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
    height: Math.min(column.implicitHeight, (parent ? parent.height : 600) * 0.75)
    onClosed: popup.sheet = null
    onOpened: {
        if (popup.sheet && popup.sheet.count > 0)
            rows.forceActiveFocus(Qt.TabFocusReason)
        else
            clearButton.forceActiveFocus(Qt.TabFocusReason)
    }

    Connections {
        target: popup.sheet
        function onCloseRequested() { popup.close() }
        function onRowMoved(row) {
            rows.currentIndex = row
            rows.positionViewAtIndex(row, ListView.Contain)
        }
    }

    background: Rectangle {
        color: Theme.surface
        radius: 16
        Rectangle { visible: !popup.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: 16; color: Theme.surface }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: popup.sheet ? popup.sheet.title : ""

        BottomSheetDragHandle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingLarge
            Layout.rightMargin: Theme.spacingSmall
            Text {
                objectName: "chat_queue_sheet_title"
                Layout.fillWidth: true
                text: popup.sheet ? popup.sheet.title : ""
                font.pixelSize: Theme.fontTitleMedium
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            DialogButton {
                id: clearButton
                objectName: "chat_queue_clear"
                destructive: true
                text: I18n.t("chat_queue_clear")
                enabled: popup.sheet !== null && popup.sheet.count > 0
                Accessible.name: text
                onClicked: popup.sheet.clearAll()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 4
            height: 1
            color: Theme.divider
        }

        Text {
            visible: popup.sheet !== null && popup.sheet.count === 0
            Layout.fillWidth: true
            Layout.topMargin: 32
            Layout.bottomMargin: 32
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t("chat_queue_empty")
            color: Theme.textMuted
            textFormat: Text.PlainText
        }

        ListView {
            id: rows
            objectName: "chat_queue_rows"
            visible: popup.sheet !== null && popup.sheet.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            clip: true
            interactive: !popup.dragging
            model: popup.sheet ? popup.sheet.rows : null
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: popup.sheet ? popup.sheet.title : ""
            readonly property var sheet: popup.sheet
            footer: Qt.createComponent("QueuedMessagesGapFooter.qml")
            Keys.onPressed: event => {
                if (!popup.sheet || rows.currentIndex < 0) return
                if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_Up) {
                    popup.sheet.moveUp(rows.currentIndex); event.accepted = true
                } else if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_Down) {
                    popup.sheet.moveDown(rows.currentIndex); event.accepted = true
                } else if (event.key === Qt.Key_Delete) {
                    popup.sheet.remove(rows.currentIndex); event.accepted = true
                }
            }
            delegate: QueuedMessageRow {
                width: rows.width
                sheet: popup.sheet
                list: rows
                onDragStarted: (title, status, x, y) => {
                    feedback.title = title
                    feedback.status = status
                    popup.dragging = true
                    popup.moveFeedback(x, y)
                }
                onDragMoved: (x, y) => popup.moveFeedback(x, y)
                onDragEnded: popup.dragging = false
            }
        }

        Text {
            visible: popup.sheet !== null && popup.sheet.count > 0
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingLarge
            Layout.rightMargin: Theme.spacingLarge
            Layout.topMargin: 4
            Layout.bottomMargin: 12
            text: I18n.t("chat_queue_sheet_hint")
            font.pixelSize: Theme.fontCaption
            color: Theme.textMuted
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
        }
    }

    // The card the pointer carries while a message is dragged.
    property bool dragging: false
    function moveFeedback(sceneX, sceneY) {
        const p = popup.contentItem.mapFromItem(null, sceneX, sceneY)
        feedback.x = Math.max(0, Math.min(popup.width - feedback.width, p.x - feedback.width / 2))
        feedback.y = p.y - feedback.height / 2
    }
    Rectangle {
        id: feedback
        parent: popup.contentItem
        visible: popup.dragging
        z: 10
        property string title
        property string status
        width: Math.min(popup.width - 32, 360)
        height: feedbackColumn.implicitHeight + 16
        radius: Theme.radiusMedium
        color: Theme.surface
        border.color: Theme.accent
        border.width: 1
        Column {
            id: feedbackColumn
            x: 12
            y: 8
            width: parent.width - 24
            Text { width: parent.width; text: feedback.title; elide: Text.ElideRight; color: Theme.textPrimary; font.weight: Font.DemiBold; textFormat: Text.PlainText }
            Text { width: parent.width; text: feedback.status; elide: Text.ElideRight; color: Theme.textMuted; font.pixelSize: Theme.fontCaption; textFormat: Text.PlainText }
        }
    }
}
