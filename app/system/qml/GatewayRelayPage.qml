pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.System

// The AI gateway tab of the system tab: the wallet balance with its top-up,
// and three inner tabs: the relay settings (default model, model mapping,
// the relay switch of each local agent), the usage ledger and the top-ups.
Item {
    id: page
    objectName: "gatewayRelayPage"
    // True while the providers tab is the one shown.
    property bool active: false
    readonly property GatewayRelayPageState state: SystemViews.gatewayPage(page)
    readonly property real contentWidth: Math.min(width - 24, 820)

    Component.onCompleted: {
        // Built behind another tab: coming to it later reloads the agents.
        page.state.setActive(page.active)
        page.state.refresh()
    }
    onActiveChanged: page.state.setActive(page.active)

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("system_tab_providers") }

        Column {
            id: column
            width: page.contentWidth
            x: (scroller.width - width) / 2
            y: 12
            spacing: 16

            // The balance card.
            Rectangle {
                objectName: "gatewayBalanceCard"
                width: column.width
                height: balanceColumn.height + 32
                radius: 12
                color: Theme.surface
                border.color: Theme.border
                border.width: 1

                Column {
                    id: balanceColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 6

                    Item {
                        width: parent.width
                        height: Math.max(balanceTitle.implicitHeight, refreshButton.height)
                        Text {
                            id: balanceTitle
                            anchors.left: parent.left
                            anchors.right: refreshButton.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: I18n.t("gateway_relay_balance_title")
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.textSecondary
                            font.pixelSize: 14
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        AppToolButton {
                            id: refreshButton
                            objectName: "gatewayRefreshButton"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: !page.state.loading
                            icon.source: "qrc:/assets/icons/refresh.svg"
                            icon.width: 20
                            icon.height: 20
                            Accessible.name: I18n.t("gateway_relay_refresh")
                            ToolTip.visible: hovered || (activeFocus && KeyboardFocus.ringsShown)
                            ToolTip.text: I18n.t("gateway_relay_refresh")
                            onClicked: page.state.refresh()
                        }
                    }
                    RowLayout {
                        width: parent.width
                        spacing: 12
                        BusyIndicatorRing {
                            visible: page.state.loading
                            Layout.preferredWidth: 24
                            Layout.preferredHeight: 24
                        }
                        Text {
                            objectName: "gatewayBalance"
                            visible: !page.state.loading
                            Layout.fillWidth: true
                            text: I18n.t("gateway_relay_balance_amount").arg(page.state.balance)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.textPrimary
                            font.pixelSize: 30
                            font.weight: Font.Bold
                            Accessible.name: I18n.t("gateway_relay_balance_title") + " " + text
                        }
                        Item { Layout.fillWidth: page.state.loading; visible: page.state.loading }
                        AppButton {
                            objectName: "gatewayTopUpButton"
                            highlighted: true
                            icon.source: "qrc:/assets/icons/add.svg"
                            text: I18n.t("gateway_relay_topup")
                            Accessible.name: text
                            onClicked: page.state.openTopUp()
                        }
                    }
                    Text {
                        width: parent.width
                        text: I18n.t("gateway_relay_balance_hint")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.textSecondary
                        font.pixelSize: 12
                    }
                }
            }

            TabBar {
                id: innerTabs
                objectName: "gatewayInnerTabs"
                width: column.width
                currentIndex: page.state.tabIndex
                onCurrentIndexChanged: page.state.tabIndex = currentIndex
                Accessible.name: I18n.t("system_tab_providers")
                KeyboardTabRow {
                    tabs: innerTabs
                    current: innerTabs.currentIndex
                }
                Repeater {
                    model: ["gateway_relay_tab_settings", "gateway_relay_tab_ledger", "gateway_relay_tab_topups"]
                    delegate: TabButton {
                        id: innerTab
                        required property string modelData
                        required property int index
                        objectName: "gatewayTab_" + index
                        text: I18n.t(modelData)
                        Accessible.name: text
                        Accessible.selectable: true
                        Accessible.selected: checked
                        Keys.onReturnPressed: innerTabs.setCurrentIndex(innerTab.index)
                        Keys.onEnterPressed: innerTabs.setCurrentIndex(innerTab.index)
                        FocusRing {
                            anchors.margins: 2
                            focused: innerTab.activeFocus
                        }
                    }
                }
            }

            // The settings tab.
            Column {
                objectName: "gatewaySettingsTab"
                visible: page.state.tabIndex === 0
                width: column.width
                spacing: 12

                BusyIndicatorRing {
                    visible: page.state.loading
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 32
                    height: 32
                }
                GatewayEmptyText {
                    objectName: "gatewayNoModels"
                    visible: !page.state.loading && page.state.models.length === 0
                    width: parent.width
                    text: I18n.t("gateway_relay_no_models")
                }
                GatewayEmptyText {
                    objectName: "gatewaySettingsFailed"
                    visible: !page.state.loading && page.state.models.length > 0 && !page.state.hasSettings
                    width: parent.width
                    text: I18n.t("gateway_relay_settings_load_failed")
                }
                Column {
                    objectName: "gatewaySettingsBody"
                    visible: !page.state.loading && page.state.models.length > 0 && page.state.hasSettings
                    width: parent.width
                    spacing: 10

                    Text {
                        width: parent.width
                        text: I18n.t("gateway_relay_intro")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.textSecondary
                        font.pixelSize: 14
                    }
                    GatewaySectionTitle { text: I18n.t("gateway_relay_default_model") }
                    GatewayCard {
                        objectName: "gatewayDefaultModelCard"
                        width: parent.width
                        title: page.state.defaultModel
                        subtitle: page.state.defaultPriceLine
                        AppButton {
                            objectName: "gatewayChangeDefaultModel"
                            flat: true
                            text: I18n.t("gateway_relay_change")
                            Accessible.name: I18n.t("gateway_relay_pick_default_model")
                            onClicked: page.state.changeDefaultModel()
                        }
                    }
                    Text {
                        width: parent.width
                        text: I18n.t("gateway_relay_default_model_hint")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.textSecondary
                        font.pixelSize: 12
                    }
                    RowLayout {
                        width: parent.width
                        GatewaySectionTitle {
                            Layout.fillWidth: true
                            text: I18n.t("gateway_relay_mapping_title")
                        }
                        AppButton {
                            objectName: "gatewayAddMapping"
                            flat: true
                            icon.source: "qrc:/assets/icons/add.svg"
                            text: I18n.t("gateway_relay_add_mapping")
                            Accessible.name: text
                            onClicked: page.state.openAddMapping()
                        }
                    }
                    Text {
                        objectName: "gatewayMappingEmpty"
                        visible: page.state.mappingGroups.length === 0
                        width: parent.width
                        text: I18n.t("gateway_relay_mapping_empty")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.textSecondary
                        font.pixelSize: 14
                    }
                    Repeater {
                        model: page.state.mappingGroups
                        delegate: Column {
                            id: group
                            required property var modelData
                            width: parent.width
                            spacing: 6
                            Text {
                                text: group.modelData.group
                                textFormat: Text.PlainText
                                color: Theme.textPrimary
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                Accessible.role: Accessible.Heading
                                Accessible.name: text
                            }
                            Repeater {
                                model: group.modelData.entries
                                delegate: GatewayCard {
                                    id: mapping
                                    required property var modelData
                                    objectName: "gatewayMapping_" + modelData.client
                                    width: group.width
                                    title: modelData.client + "  \u2192  " + modelData.target
                                    subtitle: modelData.priceLine
                                    AppToolButton {
                                        objectName: "gatewayDeleteMapping_" + mapping.modelData.client
                                        icon.source: "qrc:/assets/icons/delete.svg"
                                        icon.width: 20
                                        icon.height: 20
                                        Accessible.name: I18n.t("gateway_relay_delete_mapping") + " " + mapping.modelData.client
                                        ToolTip.visible: hovered || (activeFocus && KeyboardFocus.ringsShown)
                                        ToolTip.text: I18n.t("gateway_relay_delete_mapping")
                                        onClicked: page.state.deleteMapping(mapping.modelData.client)
                                    }
                                }
                            }
                        }
                    }
                    RowLayout {
                        width: parent.width
                        GatewaySectionTitle {
                            Layout.fillWidth: true
                            text: I18n.t("gateway_relay_agent_toggle_title")
                        }
                        Item {
                            implicitWidth: 40
                            implicitHeight: 40
                            BusyIndicatorRing {
                                anchors.centerIn: parent
                                visible: page.state.agentsLoading
                                width: 20
                                height: 20
                                scale: 20 / 36
                                color: Theme.textSecondary
                            }
                            AppToolButton {
                                objectName: "gatewayRefreshAgents"
                                anchors.centerIn: parent
                                visible: !page.state.agentsLoading
                                enabled: !page.state.agentsLoading
                                icon.source: "qrc:/assets/icons/refresh.svg"
                                icon.width: 20
                                icon.height: 20
                                Accessible.name: I18n.t("gateway_relay_refresh_agents")
                                ToolTip.visible: hovered || (activeFocus && KeyboardFocus.ringsShown)
                                ToolTip.text: I18n.t("gateway_relay_refresh_agents")
                                onClicked: page.state.loadAgents()
                            }
                        }
                    }
                    Text {
                        objectName: "gatewayNoLocalAgents"
                        visible: page.state.agentRows.length === 0
                        width: parent.width
                        text: I18n.t("gateway_relay_no_local_agents")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.textSecondary
                        font.pixelSize: 14
                    }
                    Repeater {
                        model: page.state.agentRows
                        delegate: Rectangle {
                            id: agentRow
                            required property var modelData
                            readonly property bool locked: modelData.busy || modelData.offline
                            objectName: "gatewayAgent_" + modelData.name
                            width: parent.width
                            height: agentLayout.implicitHeight + 20
                            radius: 10
                            color: Theme.surface
                            border.color: Theme.border
                            border.width: 1
                            Accessible.role: Accessible.Grouping
                            Accessible.name: modelData.title

                            RowLayout {
                                id: agentLayout
                                anchors.fill: parent
                                anchors.leftMargin: 14
                                anchors.rightMargin: 8
                                spacing: 10
                                Item {
                                    implicitWidth: 24
                                    implicitHeight: 24
                                    BusyIndicatorRing {
                                        anchors.centerIn: parent
                                        visible: agentRow.modelData.busy
                                        scale: 24 / 36
                                        color: Theme.textSecondary
                                    }
                                    Image {
                                        anchors.fill: parent
                                        visible: !agentRow.modelData.busy
                                        source: "qrc:/assets/icons/robot.svg"
                                        sourceSize.width: 24
                                        sourceSize.height: 24
                                        opacity: agentRow.modelData.on ? 1 : 0.6
                                    }
                                    Rectangle {
                                        visible: !agentRow.modelData.busy
                                        anchors.right: parent.right
                                        anchors.bottom: parent.bottom
                                        width: 8
                                        height: 8
                                        radius: 4
                                        color: agentRow.modelData.on ? Theme.success : Theme.textSecondary
                                    }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Text {
                                        Layout.fillWidth: true
                                        text: agentRow.modelData.title
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: Theme.textPrimary
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                    }
                                    Text {
                                        objectName: "gatewayAgentStatus_" + agentRow.modelData.name
                                        Layout.fillWidth: true
                                        text: agentRow.modelData.status
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: Theme.textSecondary
                                        font.pixelSize: 12
                                    }
                                    AbstractButton {
                                        id: modelLine
                                        objectName: "gatewayAgentModel_" + agentRow.modelData.name
                                        visible: agentRow.modelData.needsModel
                                        enabled: !agentRow.locked
                                        Layout.fillWidth: true
                                        implicitHeight: contentItem.implicitHeight + 4
                                        activeFocusOnTab: true
                                        Accessible.role: Accessible.Button
                                        Accessible.name: agentRow.modelData.modelLine
                                        onClicked: page.state.chooseAgentModel(agentRow.modelData.agentId)
                                        contentItem: RowLayout {
                                            spacing: 2
                                            Text {
                                                Layout.fillWidth: true
                                                text: agentRow.modelData.modelLine
                                                textFormat: Text.PlainText
                                                elide: Text.ElideRight
                                                color: modelLine.enabled ? Theme.accent : Theme.textSecondary
                                                font.pixelSize: 12
                                            }
                                            Image {
                                                source: "qrc:/assets/icons/chevron_down.svg"
                                                sourceSize.width: 14
                                                sourceSize.height: 14
                                            }
                                        }
                                        FocusRing { radius: 6 }
                                    }
                                }
                                PlainSwitch {
                                    objectName: "gatewayAgentSwitch_" + agentRow.modelData.name
                                    checked: agentRow.modelData.on
                                    enabled: !agentRow.locked
                                    Accessible.name: agentRow.modelData.title
                                    Accessible.description: agentRow.modelData.status
                                    // The shown state stays the connector's; a switch
                                    // asks, and the row follows what it then says.
                                    onToggled: {
                                        const wanted = checked
                                        checked = Qt.binding(() => agentRow.modelData.on)
                                        page.state.toggleRelay(agentRow.modelData.agentId, wanted)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // The ledger tab.
            Column {
                objectName: "gatewayLedgerTab"
                visible: page.state.tabIndex === 1
                width: column.width
                GatewayEmptyText {
                    objectName: "gatewayLedgerEmpty"
                    visible: page.state.ledger.length === 0
                    width: parent.width
                    text: I18n.t("gateway_relay_empty_ledger")
                }
                Repeater {
                    model: page.state.ledger
                    delegate: GatewayListRow {
                        required property var modelData
                        required property int index
                        objectName: "gatewayLedgerRow_" + index
                        width: column.width
                        title: modelData.title
                        subtitle: modelData.subtitle
                        amount: modelData.amount
                        amountColor: modelData.failed ? Theme.errorText : Theme.textPrimary
                    }
                }
            }

            // The top-ups tab.
            Column {
                objectName: "gatewayTopUpsTab"
                visible: page.state.tabIndex === 2
                width: column.width
                GatewayEmptyText {
                    objectName: "gatewayTopUpsEmpty"
                    visible: page.state.topUps.length === 0
                    width: parent.width
                    text: I18n.t("gateway_relay_empty_topups")
                }
                Repeater {
                    model: page.state.topUps
                    delegate: GatewayListRow {
                        required property var modelData
                        required property int index
                        objectName: "gatewayTopUpRow_" + index
                        width: column.width
                        title: modelData.title
                        subtitle: modelData.subtitle
                        amount: modelData.amount
                        amountColor: Theme.success
                    }
                }
            }
        }
    }
}
