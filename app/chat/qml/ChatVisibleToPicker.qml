pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Nolu

// Who the next message is visible to: the group's members but the user,
// ticked in the order chosen. Closing keeps the choice.
Rectangle {
    id: picker
    property var composer: null
    property real fontScale: 1.0
    property real maxHeight: 320
    readonly property bool shown: composer !== null && composer.visibleToPickerShown
    readonly property real rowHeight: Math.max(44, Math.min(56, 48 * fontScale))

    objectName: "visible_to_picker_container"
    visible: shown
    implicitHeight: shown && content ? Math.min(content.headerHeight + rowHeight * content.rowCount, maxHeight) + 2 : 0
    height: implicitHeight
    color: Theme.surface
    border.color: Theme.border
    radius: Theme.radiusMedium

    // The header and the list are made the first time the picker shows.
    readonly property var content: contentPart.item
    // Closed with the keyboard in it: the message it is for takes it.
    signal keyboardLeft()
    onShownChanged: if (!shown && content && content.activeFocus) keyboardLeft()
    function focusFirst() {
        if (content && content.rowCount > 0)
            content.focusRows();
    }
    FirstShowPart {
        id: contentPart
        when: picker.shown
        into: picker
        FocusScope {
            readonly property real headerHeight: header.height
            readonly property int rowCount: list.count
            function focusRows() {
                list.currentIndex = 0;
                list.forceActiveFocus(Qt.TabFocusReason);
            }
            anchors.fill: parent
            RowLayout {
                id: header
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: 12
                anchors.rightMargin: 4
                height: 40
                spacing: 8
                TintedSvgIcon {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    asset: "assets/icons/eye.svg"
                    color: Theme.accent
                }
                Label {
                    text: I18n.t("chat_visible_to_label")
                    textFormat: Text.PlainText
                    font.pixelSize: Math.round(13 * picker.fontScale)
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Rectangle {
                    visible: picker.composer !== null && picker.composer.visibleToIds.length > 0
                    radius: height / 2
                    color: Theme.accentSurface
                    implicitWidth: countLabel.implicitWidth + 12
                    implicitHeight: countLabel.implicitHeight + 4
                    Label {
                        id: countLabel
                        anchors.centerIn: parent
                        // The ticked rows say it to a screen reader.
                        Accessible.ignored: true
                        text: picker.composer ? String(picker.composer.visibleToIds.length) : ""
                        textFormat: Text.PlainText
                        font.pixelSize: Math.round(11 * picker.fontScale)
                        color: Theme.accent
                    }
                }
                Item { Layout.fillWidth: true }
                ComposerIconButton {
                    iconAsset: "assets/icons/close.svg"
                    label: I18n.t("a11y_chat_visible_to_close")
                    iconSize: 16
                    onClicked: picker.composer.setVisibleToPickerOpen(false)
                }
            }

            // One stop for the keyboard: Up and Down pick a row, Space ticks
            // it. The rows are made again with every tick, so the list keeps
            // the current row and hands the keyboard to it.
            ListView {
                id: list
                objectName: "chat_visible_to_list"
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 1
                clip: true
                activeFocusOnTab: true
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("chat_visible_to_label")
                model: picker.shown ? picker.composer.visibleToRows : []
                boundsBehavior: Flickable.StopAtBounds
                function toggleAt(at) {
                    const rows = picker.composer.visibleToRows;
                    if (at < 0 || at >= rows.length)
                        return;
                    picker.composer.toggleVisibleToMember(rows[at].memberId);
                    list.currentIndex = at;
                }
                Keys.onSpacePressed: list.toggleAt(list.currentIndex)
                delegate: CheckDelegate {
                    id: row
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    height: picker.rowHeight
                    checked: modelData.checked
                    highlighted: list.activeFocus && ListView.isCurrentItem
                    text: modelData.name
                    Accessible.name: modelData.name
                    font.pixelSize: Math.round(14 * picker.fontScale)
                    font.weight: checked ? Font.DemiBold : Font.Medium
                    onClicked: list.toggleAt(row.index)
                    // The style's face with the app's ripple (the software
                    // renderer drew the style's at the window's corner).
                    background: Rectangle {
                        implicitHeight: row.Material.delegateHeight
                        color: row.highlighted ? row.Material.listHighlightColor : Theme.transparent
                        AppRipple {
                            width: parent.width
                            height: parent.height
                            clip: visible
                            pressed: row.pressed
                            anchor: row
                            active: row.enabled && (row.down || row.visualFocus || row.hovered)
                            color: row.Material.rippleColor
                        }
                    }
                }
            }
        }
    }
}
