pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Agents

// "/agent/quick-setup": pick the agent program, paste the task the page
// shows for the agent it made, wait until the program connects, then chat.
AgentAccessPageFrame {
    id: page
    objectName: "quickOnboardPage"
    property QuickOnboardController controller: route ? route.object("quickOnboardController") : null
    readonly property string step: controller ? controller.stepName : "selectType"
    readonly property var guides: controller ? controller.installGuides : []
    readonly property string task: controller ? controller.setupTask : ""
    title: I18n.t("ai_agent_quick_title")
    maxContentWidth: 720
    onStepChanged: focusLater.restart()
    onGuidesChanged: if (step === "selectType") focusLater.restart()
    Component.onCompleted: focusLater.restart()
    Timer {
        id: focusLater
        interval: 0
        onTriggered: {
            if (page.step === "selectType") {
                if (options.count > 0) options.itemAt(0).forceActiveFocus()
                else if (retryGuides.visible) retryGuides.forceActiveFocus()
            } else if (page.step === "install") {
                if (copyTask.visible) copyTask.forceActiveFocus()
                else switchType.forceActiveFocus()
            } else {
                startChat.forceActiveFocus()
            }
        }
    }


    // ---- the kind of agent program
    Text {
        visible: page.step === "selectType"
        width: page.contentWidth
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: I18n.t("ai_agent_quick_question")
        color: Theme.textPrimary
        font.pixelSize: Theme.fontTitleMedium
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        visible: page.step === "selectType"
        width: page.contentWidth
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: I18n.t("ai_agent_quick_question_hint")
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodyMedium
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    BusyIndicator {
        objectName: "quick-onboard-loading"
        visible: page.step === "selectType" && page.controller !== null && page.controller.loadingGuides && page.guides.length === 0
        running: visible
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        Accessible.name: I18n.t("a11y_agents_loading")
    }
    Column {
        visible: page.step === "selectType" && page.controller !== null && !page.controller.loadingGuides && page.guides.length === 0
        width: page.contentWidth
        spacing: Theme.spacingMedium
        topPadding: Theme.spacingLarge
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
            id: retryGuides
            objectName: "quick-onboard-retry-guides"
            anchors.horizontalCenter: parent.horizontalCenter
            text: I18n.t("common_retry")
            iconAsset: "assets/icons/refresh.svg"
            onClicked: page.controller.retryGuides()
        }
    }
    Repeater {
        id: options
        model: page.step === "selectType" ? page.guides : []
        delegate: Rectangle {
            id: card
            required property var modelData
            required property int index
            readonly property bool recommended: page.controller !== null && modelData.type === page.controller.recommendedInstallType
            readonly property bool working: page.controller !== null && page.controller.creating && page.controller.selectedInstallType === modelData.type
            readonly property bool usable: page.controller !== null && !page.controller.creating
            objectName: "quick-onboard-option-" + modelData.type
            width: page.contentWidth
            height: Math.max(72, cardText.height + 2 * Theme.spacingLarge)
            radius: 16
            color: hover.hovered && usable ? Theme.surfaceMuted : Theme.surface
            border.width: activeFocus || recommended ? 2 : 1
            border.color: activeFocus ? Theme.accent : recommended ? Qt.alpha(Theme.accent, 0.6) : Theme.outline
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: modelData.label + (recommended ? ", " + I18n.t("ai_agent_create_recommended") : "")
            Accessible.description: modelData.intro
            Accessible.onPressAction: if (card.usable) page.controller.choose(card.modelData.type)
            Keys.onReturnPressed: if (usable) page.controller.choose(modelData.type)
            Keys.onEnterPressed: if (usable) page.controller.choose(modelData.type)
            Keys.onSpacePressed: if (usable) page.controller.choose(modelData.type)
            Keys.onDownPressed: if (index + 1 < options.count) options.itemAt(index + 1).forceActiveFocus(Qt.TabFocusReason)
            Keys.onUpPressed: if (index > 0) options.itemAt(index - 1).forceActiveFocus(Qt.TabFocusReason)
            Rectangle {
                id: tile
                x: Theme.spacingLarge
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                radius: 12
                color: Theme.accentSurface
                TintedSvgIcon { anchors.centerIn: parent; asset: "assets/icons/terminal.svg"; color: Theme.accent }
            }
            Column {
                id: cardText
                anchors.left: tile.right
                anchors.leftMargin: Theme.spacingMedium
                anchors.right: end.left
                anchors.rightMargin: Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Row {
                    width: parent.width
                    spacing: Theme.spacingSmall
                    Text {
                        width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + parent.spacing : 0))
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        text: card.modelData.label
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontBodyLarge
                        font.weight: Font.Bold
                        Accessible.ignored: true
                    }
                    AgentStatusChip {
                        id: badge
                        visible: card.recommended
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.t("ai_agent_create_recommended")
                        Accessible.ignored: true
                    }
                }
                Text {
                    visible: card.modelData.intro !== ""
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: card.modelData.intro
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodySmall
                    Accessible.ignored: true
                }
            }
            Item {
                id: end
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingLarge
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                BusyIndicator {
                    anchors.fill: parent
                    running: visible
                    visible: card.working
                    Accessible.ignored: true
                }
                TintedSvgIcon {
                    anchors.centerIn: parent
                    visible: !card.working
                    asset: "assets/icons/chevron_right.svg"
                    color: Theme.textMuted
                }
            }
            HoverHandler { id: hover; cursorShape: card.usable ? Qt.PointingHandCursor : Qt.ArrowCursor }
            TapHandler { onTapped: if (card.usable) page.controller.choose(card.modelData.type) }
        }
    }

    // ---- paste the task and wait
    Rectangle {
        id: banner
        objectName: "quick-onboard-status-banner"
        readonly property bool timedOut: page.controller !== null && page.controller.timedOut
        visible: page.step === "install"
        width: page.contentWidth
        height: Math.max(52, bannerRow.height + 2 * Theme.spacingMedium)
        radius: Theme.radiusMedium
        color: timedOut ? Theme.warningSurface : Theme.infoSurface
        border.color: timedOut ? Theme.warningBorder : Theme.outline
        Item {
            id: bannerIcon
            x: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24
            BusyIndicator {
                anchors.fill: parent
                running: visible
                visible: !banner.timedOut
                Accessible.ignored: true
            }
            TintedSvgIcon {
                anchors.centerIn: parent
                visible: banner.timedOut
                asset: "assets/icons/warning.svg"
                color: Theme.warning
            }
        }
        Item {
            id: bannerRow
            anchors.left: bannerIcon.right
            anchors.leftMargin: Theme.spacingMedium
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            height: Math.max(bannerText.height, resume.visible ? resume.height : 0)
            Text {
                id: bannerText
                objectName: "quickOnboardBannerText"
                anchors.left: parent.left
                anchors.right: resume.visible ? resume.left : parent.right
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: banner.timedOut ? I18n.t("ai_agent_quick_timeout") : I18n.t("ai_agent_quick_waiting")
                color: banner.timedOut ? Theme.warningText : Theme.textPrimary
                font.pixelSize: Theme.fontBodyMedium
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            AgentTextButton {
                id: resume
                objectName: "quick-onboard-resume-poll"
                visible: banner.timedOut
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t("ai_agent_quick_keep_waiting")
                onClicked: page.controller.resumeWaiting()
            }
        }
    }
    AgentSetupCard {
        id: install
        objectName: "quick-onboard-install-card"
        visible: page.step === "install"
        width: page.contentWidth
        readonly property string typeName: page.controller ? page.controller.selectedTypeName : ""
        Text {
            width: install.innerWidth
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_quick_paste_hint").arg(install.typeName)
            color: Theme.textPrimary
            font.pixelSize: Theme.fontBodyLarge
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AgentTextButton {
            id: switchType
            objectName: "quick-onboard-switch-type"
            text: I18n.t("ai_agent_quick_switch_type").arg(install.typeName)
            onClicked: page.openSheet()
        }
        AgentTaskPreview {
            objectName: "quick-onboard-task-preview"
            visible: page.task !== ""
            width: install.innerWidth
            maximumHeight: 240
            text: page.task
            scrollKey: page.controller ? page.controller.selectedInstallType : ""
            scrollName: "quick-onboard-task-scroll-" + scrollKey
            accessibleName: I18n.t("ai_agent_setup_install_title")
        }
        AgentFilledButton {
            id: copyTask
            objectName: "quick-onboard-copy-task"
            visible: page.task !== ""
            width: install.innerWidth
            height: 46
            text: I18n.t("ai_agent_setup_copy_task")
            iconAsset: "assets/icons/copy.svg"
            onClicked: page.controller.copyTask()
        }
        Text {
            visible: page.task === ""
            width: install.innerWidth
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_api_install_type_unavailable")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // ---- connected
    AgentSetupCard {
        id: onlineCard
        objectName: "quick-onboard-online-card"
        visible: page.step === "online"
        width: page.contentWidth
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 56
            radius: 28
            color: Theme.success
            TintedSvgIcon { anchors.centerIn: parent; asset: "assets/icons/check.svg"; color: Theme.onAccent }
        }
        Text {
            objectName: "quickOnboardOnlineTitle"
            width: onlineCard.innerWidth
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_quick_online_title").arg(page.controller ? page.controller.agentName : "")
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleMedium
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "quickOnboardOnlineHint"
            width: onlineCard.innerWidth
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: page.controller !== null && page.controller.probeDelivered ? I18n.t("ai_agent_quick_online_hint") : I18n.t("ai_agent_setup_online_hint")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    AgentFilledButton {
        id: startChat
        objectName: "quick-onboard-start-chat"
        visible: page.step === "online"
        width: page.contentWidth
        height: 48
        text: I18n.t("ai_agent_setup_start_chat")
        iconAsset: "assets/icons/chat.svg"
        busy: page.controller !== null && page.controller.openingChat
        enabled: page.controller !== null && !page.controller.openingChat
        onClicked: page.controller.openChat()
    }

    function openSheet() {
        if (!controller) return
        sheet.openWith(controller.installGuides, controller.selectedInstallType)
    }
    AgentGuideSheet {
        id: sheet
        keyPrefix: "quick-onboard-type"
        listKey: "quick-onboard-type-sheet"
        rowKey: "quick-onboard-type-option-"
        onPicked: type => page.controller.switchTo(type)
        onClosed: switchType.forceActiveFocus()
    }
}
