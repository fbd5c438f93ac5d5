pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Agents

// The sheet that picks a friend or an agent for an "@" token: a search over
// both lists (they follow refreshes while it is open), friends first. A row
// closes it with its id and name; Escape or a tap outside with nothing.
AppPopup {
    id: sheet
    objectName: "insertIdPickerSheet"
    property InsertIdPickerController controller: null
    readonly property var friendRows: controller ? controller.friendRows : []
    readonly property var agentRows: controller ? controller.agentRows : []
    readonly property var rows: {
        const out = []
        if (friendRows.length > 0) {
            out.push({ header: I18n.t("contacts_friends") })
            for (let i = 0; i < friendRows.length; ++i) out.push(Object.assign({ kind: "friend" }, friendRows[i]))
        }
        if (agentRows.length > 0) {
            out.push({ header: I18n.t("ai_agents_title") })
            for (let j = 0; j < agentRows.length; ++j) out.push(Object.assign({ kind: "agent" }, agentRows[j]))
        }
        return out
    }
    signal picked(string id, string name)
    readonly property var inputMethod: Qt.inputMethod

    function show() {
        if (controller) controller.show()
        search.text = ""
        open()
    }
    function pick(id, name) {
        close()
        picked(id, name)
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 0
    readonly property real areaWidth: parent ? parent.width : 480
    readonly property real areaHeight: parent ? parent.height : 720
    width: Math.min(areaWidth, 640)
    height: areaHeight * 0.7
    x: (areaWidth - width) / 2
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: desktopForm ? Math.round((areaHeight - height) / 2) : areaHeight - height
    enter: Transition {
        enabled: !sheet.desktopForm
        NumberAnimation { property: "y"; from: sheet.areaHeight; duration: 180; easing.type: Easing.OutCubic }
    }
    background: Rectangle {
        color: Theme.surface
        radius: 16
        Rectangle { visible: !sheet.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: parent.radius; color: parent.color }
    }
    Component.onCompleted: contentItem.parent.Accessible.name = I18n.t("ai_agent_insert_id_picker_title")
    onOpened: search.forceActiveFocus()

    Item {
        anchors.fill: parent
        Rectangle {
            id: handle
            anchors.horizontalCenter: parent.horizontalCenter
            y: Theme.spacingSmall
            width: 36
            height: 4
            radius: 2
            color: Theme.handle
        }
        Text {
            id: title
            x: Theme.pagePadding
            y: handle.y + handle.height + Theme.spacingMedium
            width: parent.width - 2 * Theme.pagePadding
            textFormat: Text.PlainText
            elide: Text.ElideRight
            text: I18n.t("ai_agent_insert_id_picker_title")
            color: Theme.textPrimary
            font.pixelSize: 18
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        TextField {
            id: search
            objectName: "contact_agent_picker_search_field"
            x: Theme.pagePadding
            y: title.y + title.height + Theme.spacingMedium
            width: parent.width - 2 * Theme.pagePadding
            leftPadding: 36
            rightPadding: clear.visible ? 44 : leftPadding
            placeholderText: I18n.t("ai_agent_insert_id_search_hint")
            selectByMouse: true
            Accessible.name: I18n.t("ai_agent_insert_id_search_hint")
            onTextChanged: if (sheet.controller) sheet.controller.query = text
            Keys.onDownPressed: if (list.count > 0) { list.currentIndex = sheet.firstRow(); list.forceActiveFocus() }
            Keys.onReturnPressed: {
                const i = sheet.firstRow()
                if (i >= 0) sheet.pick(sheet.rows[i].id, sheet.rows[i].name)
            }
            TintedSvgIcon {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                asset: "assets/icons/search.svg"
                color: Theme.textMuted
            }
            AppButton {
                id: clear
                objectName: "contact_agent_picker_clear"
                visible: search.text !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                width: 40
                height: 40
                Accessible.name: I18n.t("common_clear")
                ToolTip.visible: hovered
                ToolTip.text: I18n.t("common_clear")
                contentItem: TintedSvgIcon { asset: "assets/icons/close.svg"; color: Theme.textMuted }
                onClicked: { search.text = ""; search.forceActiveFocus() }
            }
        }
        Rectangle {
            id: divider
            y: search.y + search.height + Theme.spacingSmall
            width: parent.width
            height: 1
            color: Theme.divider
        }
        Text {
            objectName: "insertIdPickerEmpty"
            visible: sheet.rows.length === 0
            anchors.horizontalCenter: parent.horizontalCenter
            y: divider.y + 48
            width: parent.width - 2 * Theme.pagePadding
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: sheet.controller ? sheet.controller.emptyText : ""
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyLarge
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ListView {
            id: list
            objectName: "insertIdPickerList"
            y: divider.y + 1
            width: parent.width
            // Clear of an on-screen keyboard.
            height: parent.height - y - sheet.inputMethod.keyboardRectangle.height
            clip: true
            model: sheet.rows
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("ai_agent_insert_id_picker_title")
            ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("ai_agent_insert_id_picker_title") }
            Keys.onReturnPressed: sheet.pickIndex(currentIndex)
            Keys.onEnterPressed: sheet.pickIndex(currentIndex)
            Keys.onSpacePressed: sheet.pickIndex(currentIndex)
            Keys.onUpPressed: {
                let i = currentIndex - 1
                while (i >= 0 && sheet.rows[i].header !== undefined) --i
                if (i >= 0) currentIndex = i
                else search.forceActiveFocus()
            }
            Keys.onDownPressed: {
                let i = currentIndex + 1
                while (i < count && sheet.rows[i].header !== undefined) ++i
                if (i < count) currentIndex = i
            }
            delegate: Item {
                id: entry
                required property var modelData
                required property int index
                readonly property bool isHeader: modelData.header !== undefined
                objectName: isHeader ? "insertIdPickerHeader" : (modelData.kind === "friend" ? "contact_picker_item_" : "agent_picker_item_") + modelData.id
                width: list.width
                height: isHeader ? 32 : 60
                Accessible.role: isHeader ? Accessible.Heading : Accessible.ListItem
                Accessible.name: isHeader ? modelData.header : modelData.name + ", " + modelData.id
                Accessible.selected: !isHeader && list.activeFocus && list.currentIndex === index
                Accessible.onPressAction: if (!entry.isHeader) sheet.pick(entry.modelData.id, entry.modelData.name)
                Text {
                    visible: entry.isHeader
                    x: Theme.pagePadding
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 4
                    textFormat: Text.PlainText
                    text: entry.isHeader ? entry.modelData.header : ""
                    color: Theme.textSecondary
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.5
                    Accessible.ignored: true
                }
                Rectangle {
                    visible: !entry.isHeader
                    anchors.fill: parent
                    color: (list.activeFocus && list.currentIndex === entry.index) || hover.hovered ? Theme.surfaceMuted : Theme.transparent
                    AppAvatar {
                        id: face
                        x: Theme.pagePadding
                        anchors.verticalCenter: parent.verticalCenter
                        size: 40
                        name: entry.isHeader ? "" : entry.modelData.name
                        colour: CoreViews.paletteColorFor(entry.isHeader ? "" : entry.modelData.id)
                        imageUrl: entry.isHeader ? "" : (entry.modelData.avatarUrl || "")
                    }
                    Column {
                        anchors.left: face.right
                        anchors.leftMargin: Theme.spacingMedium
                        anchors.right: parent.right
                        anchors.rightMargin: Theme.pagePadding
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            text: entry.isHeader ? "" : entry.modelData.name
                            color: Theme.textPrimary
                            font.pixelSize: Theme.fontBodyLarge
                            Accessible.ignored: true
                        }
                        Text {
                            width: parent.width
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            text: entry.isHeader ? "" : entry.modelData.id
                            color: Theme.textMuted
                            font.pixelSize: Theme.fontBodySmall
                            Accessible.ignored: true
                        }
                    }
                    FocusRing { focused: list.activeFocus && list.currentIndex === entry.index }
                    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: sheet.pick(entry.modelData.id, entry.modelData.name) }
                }
            }
        }
    }

    function firstRow() {
        for (let i = 0; i < rows.length; ++i) if (rows[i].header === undefined) return i
        return -1
    }
    function pickIndex(i) {
        if (i >= 0 && i < rows.length && rows[i].header === undefined) pick(rows[i].id, rows[i].name)
    }
}
