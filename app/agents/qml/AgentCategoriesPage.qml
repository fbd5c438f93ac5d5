pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations
import Nolu.Agents

// "/agent/categories": the user's categories as an indented tree. The title
// bar adds a top-level category; each row's menu (its button, a right-click,
// the Menu key) adds a child, renames or deletes it. Pull down or F5 reloads.
Rectangle {
    id: page
    objectName: "agentCategoriesPage"
    // The page holds the keyboard as it opens: a reader names it by its title.
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("ai_agent_category_manage")
    property var route: null
    property AgentCategoryController controller: route ? route.object("agentCategoryController") : null
    readonly property var rows: controller ? controller.rows : []
    readonly property real overlayTop: topBar.height
    color: Theme.surface
    Keys.onEscapePressed: Navigator.maybePopRoute(route ? route.routeId : "")
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F5 && controller) {
            controller.refresh()
            event.accepted = true
        }
    }

    function openEditor(mode, category) {
        editorPart.wanted = true
        const editor = editorPart.item as AgentCategoryEditorSheet
        if (editor)
            editor.openWith(mode, category)
    }
    function openRowMenu(row, at) {
        rowMenu.row = row
        const p = page.mapFromItem(null, at.x, at.y)
        rowMenu.popup(page, p.x, p.y)
    }

    PageTopBar {
        id: topBar
        width: parent.width
        route: page.route
        title: I18n.t("ai_agent_category_manage")
        z: 2
        TitleBarButton {
            objectName: "agentCategoryAddTop"
            iconAsset: "assets/icons/add.svg"
            label: I18n.t("ai_agent_category_add_top_level")
            onActivated: page.openEditor("create", { id: "", parentId: "0", name: "" })
        }
    }

    ProgressBar {
        z: 3
        anchors.top: topBar.bottom
        width: parent.width
        height: 3
        indeterminate: true
        visible: page.controller !== null && page.controller.loading && page.rows.length > 0
        Accessible.name: I18n.t("a11y_agents_loading")
    }

    BusyIndicator {
        objectName: "agentCategoriesLoading"
        anchors.centerIn: parent
        running: visible
        visible: page.controller !== null && page.controller.loading && page.rows.length === 0
        Accessible.name: I18n.t("a11y_agents_loading")
    }

    ListView {
        id: list
        objectName: "agentCategoryList"
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: page.rows
        visible: page.rows.length > 0
        activeFocusOnTab: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.DragOverBounds
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("ai_agent_category_manage")
        onDragEnded: if (contentY < originY - 64 && page.controller) page.controller.refresh()
        Keys.onMenuPressed: if (currentItem) page.openRowMenu(page.rows[currentIndex], currentItem.mapToItem(null, currentItem.width - 48, currentItem.height / 2))
        Keys.onReturnPressed: if (currentItem) page.openRowMenu(page.rows[currentIndex], currentItem.mapToItem(null, currentItem.width - 48, currentItem.height / 2))
        Keys.onPressed: event => {
            if (event.key === Qt.Key_F2 && currentIndex >= 0) {
                page.openEditor("rename", page.rows[currentIndex])
                event.accepted = true
            } else if (event.key === Qt.Key_Delete && currentIndex >= 0 && page.controller) {
                page.controller.deleteCategory(page.rows[currentIndex].id)
                event.accepted = true
            }
        }
        ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("ai_agent_category_manage") }

        delegate: Rectangle {
            id: row
            required property var modelData
            required property int index
            objectName: "agentCategoryRow"
            width: list.width
            height: 52
            color: rowHover.hovered || list.currentIndex === index && list.activeFocus ? Theme.surfaceMuted
                                                                                      : Theme.transparent
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name
            Accessible.description: I18n.t("a11y_agent_category_row_hint")

            TintedSvgIcon {
                id: folder
                x: 16 + 24 * row.modelData.depth
                anchors.verticalCenter: parent.verticalCenter
                asset: row.modelData.depth === 0 ? "assets/icons/folder.svg" : "assets/icons/folder_open.svg"
                color: Theme.textSecondary
            }
            Text {
                textFormat: Text.PlainText
                Accessible.ignored: true
                anchors.left: folder.right
                anchors.leftMargin: Theme.spacingMedium
                anchors.right: more.left
                anchors.verticalCenter: parent.verticalCenter
                text: row.modelData.name
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodyLarge
            }
            TitleBarButton {
                id: more
                objectName: "agentCategoryRowMenu"
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                iconAsset: "assets/icons/more.svg"
                label: I18n.t("a11y_agent_category_actions").arg(row.modelData.name)
                onActivated: page.openRowMenu(row.modelData, more.mapToItem(null, 0, more.height))
            }
            Rectangle { anchors.bottom: parent.bottom; x: folder.x; width: parent.width - x; height: 1; color: Theme.divider }
            HoverHandler { id: rowHover }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (point) => page.openRowMenu(row.modelData, row.mapToItem(null, point.position.x, point.position.y))
            }
            TapHandler {
                // A tap on the row only selects it.
                onTapped: list.currentIndex = row.index
            }
        }
    }

    // No categories yet.
    Column {
        objectName: "agentCategoriesEmpty"
        visible: page.rows.length === 0 && !(page.controller !== null && page.controller.loading)
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.pagePadding, 420)
        spacing: Theme.spacingMedium
        TintedSvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            asset: "assets/icons/folder_open.svg"
            color: Theme.textMuted
        }
        Text {
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_category_empty")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyLarge
        }
        AgentFilledButton {
            objectName: "agentCategoryCreateFirst"
            anchors.horizontalCenter: parent.horizontalCenter
            text: I18n.t("ai_agent_category_create")
            iconAsset: "assets/icons/add.svg"
            onClicked: page.openEditor("create", { id: "", parentId: "0", name: "" })
        }
    }

    AppMenu {
        id: rowMenu
        objectName: "agentCategoryMenu"
        property var row: null
        AppMenuItem {
            objectName: "add_child"
            text: I18n.t("ai_agent_category_add_child")
            icon.source: "qrc:/assets/icons/add.svg"
            onTriggered: page.openEditor("create", { id: "", parentId: rowMenu.row.id, name: "" })
        }
        AppMenuItem {
            objectName: "edit"
            text: I18n.t("ai_agent_category_rename")
            icon.source: "qrc:/assets/icons/edit.svg"
            onTriggered: page.openEditor("rename", rowMenu.row)
        }
        AppMenuItem {
            id: deleteItem
            objectName: "delete"
            text: I18n.t("ai_agent_category_delete")
            icon.source: "qrc:/assets/icons/delete.svg"
            icon.color: Theme.error
            palette.windowText: Theme.error
            onTriggered: if (page.controller) page.controller.deleteCategory(rowMenu.row.id)
        }
    }

    AfterFirstFrameLoader {
        id: editorPart
        source: "AgentCategoryEditorSheet.qml"
    }
    Connections {
        target: editorPart.item
        ignoreUnknownSignals: true
        function onSaved(mode, id, parentId, text) {
            if (!page.controller)
                return
            if (mode === "rename")
                page.controller.renameCategory(id, parentId, text)
            else
                page.controller.createCategory(parentId, text)
        }
    }
}
