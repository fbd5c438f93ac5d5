pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu

// The sheet of one agent: its name, provider, main and online state, its
// introduction (the whole text on a click), the notice that it was shared
// with the user, and the actions the user may take. Each action closes the
// sheet, then asks the page.
AppPopup {
    id: sheet
    objectName: "agentActionSheet"
    signal chosen(string agentId, string action)
    signal introductionRequested(string agentId)
    // AgentsListController::agentSheet of the agent.
    property var agent: ({})
    readonly property var actions: agent.actions || []
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => sheet.agent.name || "")

    function openFor(data) {
        if (!data || !data.agentId)
            return
        agent = data
        open()
    }
    function choose(action) {
        const id = agent.agentId
        close()
        chosen(id, action)
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 0
    readonly property real areaWidth: parent ? parent.width : 480
    readonly property real areaHeight: parent ? parent.height : 720
    width: Math.min(areaWidth, 640)
    height: Math.min(column.implicitHeight, areaHeight * 0.9)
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
    onOpened: if (buttons.count > 0) buttons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)

    Column {
        id: column
        width: sheet.width
        topPadding: Theme.spacingSmall
        bottomPadding: Theme.spacingLarge
        spacing: Theme.spacingMedium

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: Theme.handle
        }

        // Name and chips.
        Flow {
            x: Theme.pagePadding
            width: parent.width - 2 * Theme.pagePadding
            spacing: Theme.spacingSmall
            Text {
                objectName: "agentSheetName"
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
                Accessible.name: text
                width: Math.min(implicitWidth, parent.width)
                text: sheet.agent.name || ""
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: Theme.fontTitleMedium
                font.weight: Font.Bold
                height: 26
                verticalAlignment: Text.AlignVCenter
            }
            AgentSheetChip { text: sheet.agent.label || "" }
            AgentSheetChip {
                visible: sheet.agent.isMain === true
                text: I18n.t("ai_agent_status_main")
            }
            AgentSheetChip {
                objectName: "agentSheetOnline"
                visible: sheet.agent.isAgentApi === true
                dot: sheet.agent.online ? Theme.success : Theme.warning
                text: I18n.t(sheet.agent.online ? "ai_agent_status_online" : "ai_agent_status_offline")
                textColour: sheet.agent.online ? Theme.success : Theme.warningText
            }
        }

        Text {
            objectName: "agentSheetIntroduction"
            visible: (sheet.agent.introduction || "") !== ""
            textFormat: Text.PlainText
            x: Theme.pagePadding
            width: parent.width - 2 * Theme.pagePadding
            text: sheet.agent.introduction || ""
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
            activeFocusOnTab: visible
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.description: I18n.t("a11y_agent_introduction_open")
            Accessible.onPressAction: sheet.introductionRequested(sheet.agent.agentId)
            Keys.onReturnPressed: sheet.introductionRequested(sheet.agent.agentId)
            Keys.onSpacePressed: sheet.introductionRequested(sheet.agent.agentId)
            FocusRing {}
            TapHandler { onTapped: sheet.introductionRequested(sheet.agent.agentId) }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }

        Rectangle {
            objectName: "agentSheetSharedNotice"
            visible: sheet.agent.owned === false
            x: Theme.pagePadding
            width: parent.width - 2 * Theme.pagePadding
            height: noticeRow.implicitHeight + 2 * Theme.spacingSmall
            radius: Theme.radiusMedium
            color: Theme.infoSurface
            Row {
                id: noticeRow
                x: Theme.spacingMedium
                y: Theme.spacingSmall
                width: parent.width - 2 * Theme.spacingMedium
                spacing: Theme.spacingSmall
                TintedSvgIcon {
                    width: 20
                    height: 20
                    asset: "assets/icons/info.svg"
                    color: Theme.infoText
                }
                Text {
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    width: parent.width - 28
                    text: I18n.t("ai_agent_shared_to_me_notice")
                    wrapMode: Text.Wrap
                    color: Theme.infoText
                    font.pixelSize: Theme.fontBodySmall
                }
            }
        }

        // The actions, sharing the width equally.
        RowLayout {
            x: Theme.spacingSmall
            width: parent.width - 2 * Theme.spacingSmall
            spacing: Theme.spacingTiny
            Repeater {
                id: buttons
                model: sheet.actions
                delegate: AppItemDelegate {
                    id: button
                    required property var modelData
                    required property int index
                    objectName: "agentAction_" + modelData.action
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    implicitHeight: 72
                    padding: 4
                    focusPolicy: Qt.StrongFocus
                    text: I18n.t(modelData.textKey)
                    Accessible.name: text
                    Accessible.role: Accessible.Button
                    // Qt 6.4 gives a Control its type's role once a screen reader runs.
                    Accessible.onRoleChanged: Accessible.role = Accessible.Button
                    KeyNavigation.right: index + 1 < buttons.count ? buttons.itemAt(index + 1) : null
                    KeyNavigation.left: index > 0 ? buttons.itemAt(index - 1) : null
                    Keys.onReturnPressed: sheet.choose(modelData.action)
                    Keys.onEnterPressed: sheet.choose(modelData.action)
                    onClicked: sheet.choose(modelData.action)
                    contentItem: Column {
                        spacing: 6
                        TintedSvgIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            asset: button.modelData.icon
                            color: Theme.accent
                        }
                        Text {
                            textFormat: Text.PlainText
                            Accessible.ignored: true
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: button.text
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 9
                            font.pixelSize: Theme.fontBodySmall
                            elide: Text.ElideNone
                            wrapMode: Text.NoWrap
                            color: Theme.textPrimary
                        }
                    }
                    FocusRing { focused: button.activeFocus }
                }
            }
        }
    }
}
