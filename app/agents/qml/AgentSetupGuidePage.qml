pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Agents

// "/agent/setup": the page after an agent was made. An agent-API agent gets
// its status, what its outside client needs and a ready task to paste; the
// other kinds are ready to chat or to be configured further.
AgentAccessPageFrame {
    id: page
    objectName: "agentSetupGuidePage"
    property AgentSetupGuideController controller: route ? route.object("agentSetupGuideController") : null
    readonly property bool shown: controller !== null && controller.hasAgent
    readonly property bool api: shown && controller.isAgentApi
    readonly property bool online: shown && controller.isOnline
    title: I18n.t("ai_agent_setup_title")
    maxContentWidth: 720
    busy: controller !== null && controller.loadingAgent && !controller.hasAgent
    refreshable: shown
    onRefreshRequested: controller.refresh()
    Component.onCompleted: focusLater.restart()
    onShownChanged: focusLater.restart()
    Timer {
        id: focusLater
        interval: 0
        onTriggered: {
            if (page.shown) primary.forceActiveFocus()
            else if (!page.busy) retry.forceActiveFocus()
        }
    }

    bottomBar: Rectangle {
        width: page.width
        height: page.shown ? buttons.height + 2 * Theme.spacingMedium : 0
        visible: page.shown
        color: Theme.surface
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        Column {
            id: buttons
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.pagePadding, 720)
            spacing: Theme.spacingSmall
            AgentFilledButton {
                id: primary
                objectName: "agent-setup-primary-action"
                width: parent.width
                height: 48
                text: !page.api || page.online ? I18n.t("ai_agent_setup_start_chat") : I18n.t("ai_agent_setup_check_connection")
                iconAsset: !page.api || page.online ? "assets/icons/chat.svg" : "assets/icons/refresh.svg"
                busy: page.controller !== null && page.controller.isBusy
                enabled: page.controller !== null
                onClicked: page.controller.primaryAction()
            }
            AppButton {
                id: continueButton
                objectName: "agent-setup-continue-config"
                // Its border marks the keyboard focus.
                ringed: false
                visible: page.shown && !page.api
                width: parent.width
                height: 44
                flat: true
                text: I18n.t("ai_agent_setup_continue_config")
                font.capitalization: Font.MixedCase
                enabled: page.controller !== null
                waiting: page.controller !== null && page.controller.isBusy
                Accessible.name: text
                background: Rectangle {
                    radius: Theme.radiusMedium
                    color: continueButton.down ? Theme.surfaceMuted : Theme.transparent
                    border.width: continueButton.visualFocus ? 2 : 1
                    border.color: continueButton.visualFocus ? Theme.accent : Theme.outline
                }
                onClicked: page.controller.continueConfig()
            }
            AgentTextButton {
                objectName: page.api ? "agent-setup-later" : "agent-setup-done"
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.api ? I18n.t("ai_agent_setup_later") : I18n.t("common_done")
                onClicked: page.controller.finish()
            }
        }
    }

    // ---- the agent could not be read
    Column {
        objectName: "agentSetupLoadFailed"
        visible: page.controller !== null && !page.controller.hasAgent && !page.controller.loadingAgent
        width: Math.min(page.contentWidth, 420)
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        topPadding: 64
        spacing: Theme.spacingMedium
        TintedSvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            asset: "assets/icons/error.svg"
            color: Theme.error
        }
        Text {
            width: parent.width
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_setup_load_failed")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyLarge
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AgentFilledButton {
            id: retry
            objectName: "agent-setup-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: I18n.t("common_retry")
            iconAsset: "assets/icons/refresh.svg"
            enabled: page.controller !== null
            busy: page.controller !== null && page.controller.loadingAgent
            onClicked: page.controller.retryLoad()
        }
    }

    // ---- 1. created
    AgentSetupCard {
        id: success
        objectName: "agent-setup-success-card"
        visible: page.shown
        width: page.contentWidth
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 52
            height: 52
            radius: 26
            color: Theme.success
            TintedSvgIcon { anchors.centerIn: parent; asset: "assets/icons/check.svg"; color: Theme.onAccent }
        }
        Text {
            width: success.innerWidth
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_setup_created_title")
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleMedium
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "agentSetupName"
            width: success.innerWidth
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: page.shown && page.controller.agentName.trim() !== "" ? page.controller.agentName : "-"
            color: Theme.textPrimary
            font.pixelSize: Theme.fontBodyLarge
            font.weight: Font.Bold
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            width: success.innerWidth
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: page.api ? I18n.t("ai_agent_setup_created_api_hint") : I18n.t("ai_agent_setup_created_ready_hint")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // ---- 2. an agent-API agent: status, credentials, install guide
    AgentSetupCard {
        id: status
        objectName: "agent-setup-status-card"
        visible: page.api
        width: page.contentWidth
        tint: page.online ? Theme.success : Theme.warningBorder
        activeFocusOnTab: visible
        Accessible.role: Accessible.Button
        Accessible.name: statusTitle.text
        Accessible.description: statusHint.text
        Accessible.onPressAction: page.controller.refresh()
        Keys.onReturnPressed: page.controller.refresh()
        Keys.onEnterPressed: page.controller.refresh()
        Keys.onSpacePressed: page.controller.refresh()
        Item {
            objectName: "agent-setup-status-refresh"
            width: status.innerWidth
            height: Math.max(32, statusTexts.height)
            Item {
                id: statusIcon
                width: 32
                height: 32
                anchors.verticalCenter: parent.verticalCenter
                BusyIndicator {
                    anchors.fill: parent
                    running: visible
                    visible: page.controller !== null && page.controller.checking
                    Accessible.ignored: true
                }
                TintedSvgIcon {
                    anchors.centerIn: parent
                    visible: page.controller !== null && !page.controller.checking
                    asset: page.online ? "assets/icons/check.svg" : "assets/icons/timer.svg"
                    color: page.online ? Theme.success : Theme.warning
                }
            }
            Column {
                id: statusTexts
                anchors.left: statusIcon.right
                anchors.leftMargin: Theme.spacingMedium
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    id: statusTitle
                    objectName: "agentSetupStatusTitle"
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: page.online ? I18n.t("ai_agent_setup_online") : I18n.t("ai_agent_setup_waiting_connection")
                    color: page.online ? Theme.success : Theme.warningText
                    font.pixelSize: Theme.fontBodyLarge
                    font.weight: Font.Bold
                    Accessible.ignored: true
                }
                Text {
                    id: statusHint
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: page.online ? I18n.t("ai_agent_setup_online_hint") : I18n.t("ai_agent_setup_waiting_connection_hint")
                    color: page.online ? Theme.success : Theme.warningText
                    font.pixelSize: Theme.fontBodySmall
                    Accessible.ignored: true
                }
            }
        }
        FocusRing {}
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: page.controller.refresh() }
    }

    AgentSetupCard {
        id: credentials
        objectName: "agent-setup-credentials-card"
        visible: page.api
        width: page.contentWidth
        AgentSectionTitle { text: I18n.t("ai_agent_setup_credentials_title") }
        Text {
            width: credentials.innerWidth
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: page.controller !== null && page.controller.hasApiKey ? I18n.t("ai_agent_setup_secret_warning") : I18n.t("ai_agent_setup_secret_unavailable")
            color: page.controller !== null && page.controller.hasApiKey ? Theme.warningText : Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AgentCredentialRow {
            width: credentials.innerWidth
            label: I18n.t("ai_agent_api_agent_id")
            value: page.controller ? page.controller.agentId : ""
            onCopyRequested: page.controller.copyValue(page.controller.agentId)
        }
        AgentCredentialRow {
            width: credentials.innerWidth
            label: I18n.t("ai_agent_api_endpoint")
            value: page.controller ? page.controller.apiEndpoint : ""
            onCopyRequested: page.controller.copyValue(page.controller.apiEndpoint)
        }
        AgentCredentialRow {
            id: keyRow
            width: credentials.innerWidth
            label: I18n.t("ai_agent_api_key")
            value: page.controller ? page.controller.apiKeyDisplay : ""
            canCopy: page.controller !== null && page.controller.hasApiKey
            valueItem.objectName: "agent-setup-api-key-value"
            onCopyRequested: page.controller.copyApiKey()
        }
    }

    AgentSetupCard {
        id: guide
        objectName: "agent-setup-install-guide-card"
        visible: page.api
        width: page.contentWidth
        readonly property var guides: page.controller ? page.controller.installGuides : []
        readonly property string task: page.controller ? page.controller.setupTask : ""
        AgentSectionTitle { text: I18n.t("ai_agent_setup_install_title") }
        Text {
            width: guide.innerWidth
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_setup_install_hint")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        BusyIndicator {
            visible: page.controller !== null && page.controller.loadingGuides && guide.guides.length === 0
            running: visible
            anchors.horizontalCenter: parent.horizontalCenter
            Accessible.name: I18n.t("a11y_agents_loading")
        }
        Text {
            visible: page.controller !== null && !page.controller.loadingGuides && guide.guides.length === 0
            width: guide.innerWidth
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_api_install_type_unavailable")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Rectangle {
            id: selector
            objectName: "agent-setup-guide-selector"
            visible: guide.guides.length > 0
            width: guide.innerWidth
            height: 56
            radius: Theme.radiusMedium
            color: hoverSel.hovered ? Theme.surfaceMuted : Theme.surface
            border.width: activeFocus ? 2 : 1
            border.color: activeFocus ? Theme.accent : Theme.outline
            activeFocusOnTab: visible
            Accessible.role: Accessible.ComboBox
            Accessible.name: I18n.t("ai_agent_api_install_type_label")
            Accessible.description: selectorLabel.text
            Accessible.onPressAction: page.openSheet()
            Keys.onReturnPressed: page.openSheet()
            Keys.onEnterPressed: page.openSheet()
            Keys.onSpacePressed: page.openSheet()
            Column {
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacingMedium
                anchors.right: dropMark.left
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    textFormat: Text.PlainText
                    text: I18n.t("ai_agent_api_install_type_label")
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontCaption
                    Accessible.ignored: true
                }
                Text {
                    id: selectorLabel
                    objectName: "agent-setup-guide-selector-label"
                    width: parent.width
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: page.controller ? page.controller.selectedGuideLabel : ""
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontBodyLarge
                    Accessible.ignored: true
                }
            }
            TintedSvgIcon {
                id: dropMark
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                asset: "assets/icons/chevron_down.svg"
                color: Theme.textMuted
            }
            HoverHandler { id: hoverSel; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: page.openSheet() }
        }
        Text {
            visible: guide.task !== ""
            width: guide.innerWidth
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_setup_task_paste_hint")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AgentTaskPreview {
            objectName: "agent-setup-task-preview"
            visible: guide.task !== ""
            width: guide.innerWidth
            maximumHeight: 260
            text: guide.task
            scrollKey: page.controller ? page.controller.selectedInstallType : ""
            scrollName: "agent-setup-task-scroll-" + scrollKey
            accessibleName: I18n.t("ai_agent_setup_install_title")
        }
        AgentFilledButton {
            objectName: "agent-setup-copy-task"
            visible: guide.task !== ""
            width: guide.innerWidth
            text: I18n.t("ai_agent_setup_copy_task")
            iconAsset: "assets/icons/copy.svg"
            onClicked: page.controller.copyTask()
        }
    }

    // ---- 3. other kinds: ready
    AgentSetupCard {
        id: ready
        objectName: "agent-setup-ready-card"
        visible: page.shown && !page.api
        width: page.contentWidth
        AgentSectionTitle { text: I18n.t("ai_agent_setup_ready_title") }
        Text {
            width: ready.innerWidth
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_setup_ready_hint")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    function openSheet() {
        if (!controller) return
        sheet.openWith(controller.installGuides, controller.selectedInstallType)
    }
    AgentGuideSheet {
        id: sheet
        keyPrefix: "agent-setup-guide"
        listKey: "agent-setup-guide-sheet"
        rowKey: "agent-setup-guide-option-"
        onPicked: type => page.controller.selectInstallType(type)
        onClosed: selector.forceActiveFocus()
    }
}
