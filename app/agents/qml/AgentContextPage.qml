import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations
import Nolu.Agents

// "/agent/context": the agent's context file in a plain-text editor, saved
// as typed. Until the stored text has been read there is nothing to save:
// a failed read shows the error and a retry instead of an empty editor.
Rectangle {
    id: page
    objectName: "agentContextPage"
    // The page holds the keyboard as it opens: a reader names it by its title.
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("ai_agent_context_file")
    property var route: null
    property AgentContextController controller: route ? route.object("agentContextController") : null
    color: Theme.pageBackground
    // The banners keep clear of the title bar.
    readonly property real overlayTop: topBar.height
    Keys.onEscapePressed: Navigator.maybePopRoute(route ? route.routeId : "")
    Keys.onPressed: event => {
        if (event.key === Qt.Key_S && (event.modifiers & Qt.ControlModifier) && controller && controller.canSave) {
            controller.saveText()
            event.accepted = true
        }
    }

    PageTopBar {
        id: topBar
        width: parent.width
        route: page.route
        title: I18n.t("ai_agent_context_file")
        z: 2
        AgentTextButton {
            objectName: "agentContextSave"
            text: I18n.t("common_save")
            busy: page.controller !== null && page.controller.saving
            // Busy, not disabled, while it saves: a disabled button gives
            // up the keyboard.
            enabled: page.controller !== null && (page.controller.canSave || page.controller.saving)
            ToolTip.visible: hovered
            ToolTip.text: I18n.t("common_save") + " (Ctrl+S)"
            ToolTip.delay: 500
            onClicked: page.controller.saveText()
        }
    }

    BusyIndicator {
        objectName: "agentContextLoading"
        anchors.centerIn: parent
        running: visible
        visible: page.controller !== null && page.controller.loading
        Accessible.name: I18n.t("a11y_agents_loading")
    }

    Column {
        objectName: "agentContextLoadFailed"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.pagePadding, 420)
        spacing: Theme.spacingMedium
        visible: page.controller !== null && page.controller.loadFailed && !page.controller.loading
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_context_load_failed")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyLarge
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AgentFilledButton {
            id: retry
            objectName: "agentContextRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: I18n.t("common_retry")
            iconAsset: "assets/icons/refresh.svg"
            onClicked: page.controller.retry()
        }
    }

    ScrollView {
        id: scroll
        Accessible.name: I18n.t("ai_agent_context_file")
        // Its bars are read out with the field they scroll.
        ScrollBar.vertical.Accessible.name: I18n.t("a11y_scroll_vertical").arg(I18n.t("ai_agent_context_file"))
        ScrollBar.horizontal.Accessible.name: I18n.t("a11y_scroll_horizontal").arg(I18n.t("ai_agent_context_file"))
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        visible: page.controller !== null && page.controller.loaded && !page.controller.loading
        TextArea {
            id: editor
            objectName: "agentContextEditor"
            placeholderText: I18n.t("ai_agent_context_placeholder")
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            font.family: "monospace"
            font.pixelSize: 14
            padding: 12
            color: Theme.textPrimary
            Accessible.name: I18n.t("ai_agent_context_file")
            background: Rectangle {
                radius: 8
                color: Theme.surface
                border.width: editor.activeFocus ? 2 : 1
                border.color: editor.activeFocus ? Theme.accent : Theme.outline
            }
            onTextChanged: if (page.controller && page.controller.loaded) page.controller.text = text
        }
    }

    // The route's untyped look-up: Connections takes any object.
    Connections {
        target: page.route ? page.route.object("agentContextController") : null
        function onTextLoaded() {
            editor.text = page.controller.text
            editor.cursorPosition = editor.length
            editor.forceActiveFocus()
        }
    }
    Connections {
        target: page.route ? page.route.object("agentContextController") : null
        function onStateChanged() {
            if (page.controller.loadFailed) retry.forceActiveFocus()
        }
    }
    Component.onCompleted: if (controller && controller.loaded) {
        editor.text = controller.text
        editor.cursorPosition = editor.length
    }
}
