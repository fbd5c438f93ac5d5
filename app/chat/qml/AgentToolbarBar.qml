pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat

// The agent toolbar above the composer: the server's controls for the open
// agent session in groups, scrolling sideways when they do not fit, and the
// sheets and menus its local actions open. Takes no room while hidden.
Item {
    id: barView
    objectName: "chat_agent_toolbar_container"
    property var ctrl: null
    property real textScale: 1.0
    readonly property var toolbar: ctrl ? ctrl.toolbar : null
    readonly property var bar: toolbar ? toolbar.bar : null
    readonly property var metrics: bar ? bar.metrics : ({})
    readonly property bool shown: bar !== null && bar.shown

    visible: shown
    implicitHeight: shown ? (metrics.height || 36) + 16 : 0
    Accessible.role: Accessible.ToolBar
    Accessible.name: I18n.t("a11y_chat_agent_toolbar")

    Binding { target: barView.bar; property: "windowWidth"; value: barView.Window.width; when: barView.bar !== null && barView.Window.width > 0 }
    Binding { target: barView.bar; property: "textScale"; value: barView.textScale; when: barView.bar !== null }
    Binding { target: barView.bar; property: "primaryColour"; value: Theme.accent; when: barView.bar !== null }
    Binding { target: barView.bar; property: "onSurfaceColour"; value: Theme.textPrimary; when: barView.bar !== null }
    Binding { target: barView.bar; property: "surfaceColour"; value: Theme.surfaceMuted; when: barView.bar !== null }
    Binding { target: barView.bar; property: "disabledColour"; value: Theme.textDisabled; when: barView.bar !== null }

    // Where the whole row does not fit (a narrow window), its gauges and the
    // audit switch fold into a menu at the row's end instead of running off
    // the strip.
    function isFoldable(kind, itemId) {
        return kind === "progress" || itemId === "conversation_audit_toggle"
    }
    // [the whole row's width, the foldable items' width], from every slot
    // (a hidden slot keeps its width), so folding does not undo itself.
    readonly property var rowWidths: {
        const rep = barView.itemsRepeater
        let all = 0
        let foldable = 0
        for (let i = 0; rep && i < rep.count; ++i) {
            const slot = rep.itemAt(i)
            if (!slot)
                continue
            all += slot.width
            if (barView.isFoldable(slot.kind, slot.itemId))
                foldable += slot.width
        }
        return [all, foldable]
    }
    readonly property bool folded: rowWidths[1] > 0 && rowWidths[0] + 24 > barView.width

    // The strip is made the first time the bar shows (most chats never show
    // it), the select menu the first time it opens; both are kept after.
    readonly property Flickable stripView: stripPart.item as Flickable
    // The strip's items, once it is made.
    property Repeater itemsRepeater: null
    // The strip's place among the bar's children, before the folded items'
    // button: Tab and a screen reader go through the strip, then the button.
    Item {
        id: stripPlace
        anchors.fill: parent
    }
    FirstShowPart {
        id: stripPart
        when: barView.shown
        into: stripPlace
        Flickable {
            id: strip
            objectName: "chat_agent_toolbar_strip"
            anchors.fill: parent
            anchors.rightMargin: barView.folded ? overflow.width + 8 : 0
            visible: barView.shown
            contentWidth: itemsRow.width + 24
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.horizontal: ScrollBar {
                policy: strip.contentWidth > strip.width ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                Accessible.name: I18n.t("a11y_chat_agent_toolbar")
            }

            // A mouse wheel turns vertically: over a strip that overflows, it
            // scrolls sideways (sideways wheels and touchpads the strip takes).
            WheelHandler {
                acceptedDevices: PointerDevice.Mouse
                orientation: Qt.Vertical
                enabled: strip.contentWidth > strip.width
                onWheel: (event) => {
                    const step = event.angleDelta.y / 120 * 48
                    strip.contentX = Math.max(0, Math.min(strip.contentWidth - strip.width, strip.contentX - step))
                }
            }

            // The focused control scrolls into view.
            function reveal(item) {
                const p = item.mapToItem(itemsRow, 0, 0)
                const left = p.x + itemsRow.x - 12, right = p.x + itemsRow.x + item.width + 12
                if (left < contentX) contentX = Math.max(0, left)
                else if (right > contentX + width) contentX = Math.min(contentWidth - width, right - width)
            }

            Component.onCompleted: barView.itemsRepeater = itemsRepeater

            Row {
                id: itemsRow
                x: 12
                y: 8
                spacing: 0
                Repeater {
                    id: itemsRepeater
                    model: barView.bar ? barView.bar.items : null
                    delegate: Item {
                        id: slot
                        required property int index
                        required property string itemId
                        required property string kind
                        required property string label
                        required property string badge
                        required property string tooltip
                        required property string icon
                        required property bool loading
                        required property bool inactive
                        required property color background
                        required property color foreground
                        required property bool groupStart
                        required property string accessibleName
                        required property string ringLabel
                        required property real percent
                        required property real windowMs
                        required property real resetAtMs
                        readonly property real lead: index === 0 ? 0 : (groupStart ? (barView.metrics.groupGap || 10) : (barView.metrics.itemGap || 5))
                        width: lead + control.width
                        height: control.height
                        visible: !(barView.folded && barView.isFoldable(kind, itemId))
                        AgentToolbarItemView {
                            id: control
                            x: slot.lead
                            bar: barView.bar
                            metrics: barView.metrics
                            groundInk: barView.ctrl ? barView.ctrl.backgroundInk : Theme.textPrimary
                            row: slot.index
                            itemId: slot.itemId
                            kind: slot.kind
                            label: slot.label
                            badge: slot.badge
                            tooltipText: slot.tooltip
                            icon: slot.icon
                            loading: slot.loading
                            inactive: slot.inactive
                            background: slot.background
                            foreground: slot.foreground
                            accessibleName: slot.accessibleName
                            ringLabel: slot.ringLabel
                            percent: slot.percent
                            windowMs: slot.windowMs
                            resetAtMs: slot.resetAtMs
                            onActiveFocusChanged: if (activeFocus) strip.reveal(control)
                            onActivated: source => {
                                barView.menuAnchor = source
                                barView.bar.tap(slot.index)
                            }
                        }
                    }
                }
            }
        }
    }

    // The folded items' button, at the bar's end beside the strip (which
    // scrolls what else does not fit), never scrolled away.
    AppToolButton {
        id: overflow
        objectName: "chat_agent_toolbar_overflow"
        visible: barView.folded
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 8
        height: barView.metrics.height || 36
        width: height
        Accessible.name: I18n.t("a11y_chat_agent_toolbar_more")
        ToolTip.text: I18n.t("a11y_chat_agent_toolbar_more")
        ToolTip.visible: hovered
        onClicked: barView.openOverflow(overflow)
        contentItem: TintedSvgIcon {
            asset: "assets/icons/more.svg"
            width: 20
            height: 20
            color: Theme.textPrimary
        }
    }

    // The folded items, one entry each: its tap as on the strip.
    property AppMenu overflowMenu: null
    function openOverflow(button) {
        if (!barView.overflowMenu)
            barView.overflowMenu = overflowMenuPart.createObject(barView) as AppMenu
        const rep = barView.itemsRepeater
        const entries = []
        for (let i = 0; rep && i < rep.count; ++i) {
            const slot = rep.itemAt(i)
            if (slot && barView.isFoldable(slot.kind, slot.itemId))
                entries.push({ row: slot.index, text: slot.accessibleName !== "" ? slot.accessibleName : slot.label,
                               enabled: !slot.inactive })
        }
        barView.overflowEntries = entries
        barView.menuAnchor = button
        barView.overflowMenu.popup(button, 0, button.height)
    }
    property var overflowEntries: []
    Component {
        id: overflowMenuPart
        AppMenu {
            id: foldedMenu
            objectName: "chat_agent_toolbar_overflow_menu"
            title: I18n.t("a11y_chat_agent_toolbar_more")
            Instantiator {
                model: barView.overflowEntries
                delegate: AppMenuItem {
                    required property var modelData
                    compact: true
                    objectName: "chat_agent_toolbar_overflow_entry"
                    text: modelData.text
                    enabled: modelData.enabled
                    Accessible.name: text
                    onTriggered: barView.bar.tap(modelData.row)
                }
                onObjectAdded: (index, entry) => foldedMenu.insertItem(index, entry)
                onObjectRemoved: (index, entry) => foldedMenu.removeItem(entry)
            }
        }
    }

    // ---- what the local actions open ----
    property Item menuAnchor: null
    property int menuRow: -1

    Connections {
        target: barView.bar
        ignoreUnknownSignals: true
        function onSelectMenuRequested(row) {
            barView.menuRow = row
            if (!barView.menuAnchor) return
            if (!barView.selectMenu)
                barView.selectMenu = selectMenuPart.createObject(barView) as ToolbarSelectMenu
            barView.selectMenu.openAt(barView.menuAnchor, barView.bar.selectSheetTitleAt(row), barView.bar.selectOptions(row))
        }
        function onSelectSheetRequested(row) {
            barView.menuRow = row
            selectSheet.when = true
            const sheet = selectSheet.item as ToolbarSelectSheet
            if (!sheet || sheet.opened) return
            sheet.title = barView.bar.selectSheetTitleAt(row)
            sheet.options = barView.bar.selectOptions(row)
            sheet.currentValue = barView.bar.selectValueAt(row)
            sheet.open()
        }
        function onQueueSheetRequested() {
            queueSheet.when = true
            const sheet = queueSheet.item as QueuedMessagesSheet
            if (sheet && barView.toolbar) sheet.openWith(barView.toolbar.openQueueSheet())
        }
        function onSessionsRequested(agentId, agentName, clientType) {
            if (!barView.toolbar || barView.toolbar.sessionsViewUrl === "") return
            const panel = barView.toolbar.openSessionsPanel(agentId, clientType)
            if (!panel) return
            sessionsView.source = barView.toolbar.sessionsViewUrl
            if (!sessionsView.item) return
            sessionsView.item.panel = panel
            sessionsView.item.open()
        }
        function onCommandListRequested(row) {
            // The agent's skill panel where the app has one.
            if (barView.toolbar && barView.toolbar.skillPanelViewUrl !== "") {
                const panel = barView.toolbar.openSkillPanel(row)
                if (!panel) return
                skillPanel.source = barView.toolbar.skillPanelViewUrl
                if (!skillPanel.item) return
                skillPanel.item.panel = panel
                skillPanel.item.open()
                return
            }
            commandList.when = true
            const sheet = commandList.item as ToolbarCommandListSheet
            if (sheet) sheet.openFor(barView.bar, row)
        }
        function onVisitorInfoRequested() {
            visitorInfo.when = true
            const dialog = visitorInfo.item as VisitorInfoSheet
            if (dialog) dialog.openWith(barView.bar.visitorInfoRows(barView.ctrl ? barView.ctrl.visitorInfo : ({})))
        }
        function onProgressDetailRequested(title, percent, detail, colour) {
            progressDetail.when = true
            const sheet = progressDetail.item as ToolbarProgressDetailSheet
            if (sheet) sheet.openWith(title, percent, detail, colour)
        }
    }

    property ToolbarSelectMenu selectMenu: null
    Component {
        id: selectMenuPart
        ToolbarSelectMenu {
            metrics: barView.metrics
            onChosen: optionId => barView.bar.chooseOption(barView.menuRow, optionId)
        }
    }

    LatchedLoader {
        id: selectSheet
        source: "ToolbarSelectSheet.qml"
    }
    Connections {
        target: selectSheet.item
        ignoreUnknownSignals: true
        function onOptionSelected(optionId) { barView.bar.chooseOption(barView.menuRow, optionId) }
    }
    LatchedLoader {
        id: queueSheet
        source: "QueuedMessagesSheet.qml"
    }
    Connections {
        target: queueSheet.item
        ignoreUnknownSignals: true
        function onClosed() { if (barView.toolbar) barView.toolbar.closeQueueSheet() }
    }
    Loader { id: sessionsView }
    Loader { id: skillPanel }
    Connections {
        target: skillPanel.item
        ignoreUnknownSignals: true
        function onPanelClosed() {
            skillPanel.item.panel = null
            if (barView.toolbar) barView.toolbar.closeSkillPanel()
        }
    }
    LatchedLoader {
        id: commandList
        source: "ToolbarCommandListSheet.qml"
    }
    LatchedLoader {
        id: visitorInfo
        source: "VisitorInfoSheet.qml"
    }
    LatchedLoader {
        id: progressDetail
        source: "ToolbarProgressDetailSheet.qml"
    }
}
