pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu

// The pop-up menu of an agent toolbar select with few options: the options
// in order, the current one marked, disabled ones muted; below the control,
// or above it when there is no room. Up, Down and Enter choose by keyboard.
Popup {
    id: menu
    objectName: "chat_agent_toolbar_select_menu"
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => menu.title)
    property string title
    property var options: []
    property var metrics: ({})
    signal chosen(string optionId)

    function openAt(anchor, t, opts) {
        menu.title = t
        menu.options = opts
        const p = anchor.mapToItem(Overlay.overlay, 0, 0)
        const below = p.y + anchor.height + 4
        menu.x = Math.max(8, Math.min(p.x, (parent ? parent.width : 0) - menu.width - 8))
        menu.y = below + menu.implicitHeight <= (parent ? parent.height : 0) ? below : p.y - menu.implicitHeight - 4
        open()
    }

    parent: Overlay.overlay
    modal: false
    focus: true
    padding: 4
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.max(menu.metrics.menuMinWidth || 164, Math.min(menu.metrics.menuMaxWidth || 260, list.contentWidth + 8))
    implicitHeight: list.contentHeight + topPadding + bottomPadding
    height: implicitHeight
    onOpened: {
        let current = 0
        for (let i = 0; i < menu.options.length; ++i)
            if (menu.options[i].current) current = i
        list.currentIndex = current
        list.forceActiveFocus(Qt.TabFocusReason)
    }
    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusMedium
        border.color: Theme.border
        border.width: 1
    }

    ListView {
        id: list
        anchors.fill: parent
        implicitHeight: contentHeight
        contentWidth: 240
        interactive: false
        model: menu.options
        keyNavigationEnabled: true
        Accessible.role: Accessible.PopupMenu
        Accessible.name: menu.title
        function choose(i) {
            const o = menu.options[i]
            if (!o || o.disabled) return
            menu.close()
            menu.chosen(o.id)
        }
        Keys.onReturnPressed: choose(currentIndex)
        Keys.onEnterPressed: choose(currentIndex)
        Keys.onSpacePressed: choose(currentIndex)
        delegate: AppItemDelegate {
            id: entry
            required property var modelData
            required property int index
            width: ListView.view.width
            height: menu.metrics.menuRowHeight || 38
            enabled: !modelData.disabled
            highlighted: ListView.isCurrentItem
            Accessible.role: Accessible.MenuItem
            // Qt 6.4 gives a Control its type's role once a screen reader runs.
            Accessible.onRoleChanged: Accessible.role = Accessible.MenuItem
            Accessible.name: modelData.label
            Accessible.checkable: true
            Accessible.checked: modelData.current
            onClicked: list.choose(index)
            contentItem: Row {
                spacing: Theme.spacingSmall
                TintedSvgIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    asset: "assets/icons/check.svg"
                    color: entry.modelData.disabled ? Theme.textDisabled : Theme.accent
                    opacity: entry.modelData.current ? 1 : 0
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: entry.width - 16 - Theme.spacingSmall - entry.leftPadding - entry.rightPadding
                    text: entry.modelData.label
                    elide: Text.ElideRight
                    font.pixelSize: menu.metrics.menuTextSize || 12.5
                    font.weight: entry.modelData.current ? Font.DemiBold : Font.Medium
                    color: entry.modelData.disabled ? Theme.textDisabled : Theme.textPrimary
                    textFormat: Text.PlainText
                }
            }
        }
    }
}
