pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.System

// The AI gateway tab of the system tab: the wallet balance with its top-up,
// and three inner tabs: the relay settings (default model, model mapping),
// the usage ledger and the top-up history.
Item {
    id: page
    objectName: "gatewayRelayPage"
    // True while the providers tab is the one shown.
    property bool active: false
    readonly property GatewayRelayPageState state: SystemViews.gatewayPage(page)
    readonly property real contentWidth: Math.min(width - 24, 820)

    Component.onCompleted: page.state.refresh()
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
