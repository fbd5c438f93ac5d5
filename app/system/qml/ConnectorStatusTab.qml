pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.System

// The first tab of the system tab: whether the local connector is installed
// and running, its process, uptime, agents and versions, the one action that
// fits (install, start, update), and the agent toolbar card below.
Item {
    id: tab
    objectName: "connectorStatusTab"
    readonly property ConnectorStatusTabState status: SystemViews.statusTab(tab)

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("system_tab_status") }

        Column {
            id: column
            width: Math.min(scroller.width - 24, 820)
            x: (scroller.width - width) / 2
            y: 12
            spacing: 16

            // The status card.
            Rectangle {
                objectName: "connectorStatusCard"
                width: column.width
                height: statusColumn.height + 32
                radius: 12
                color: Theme.surface
                border.color: Theme.border
                border.width: 1

                Column {
                    id: statusColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 0

                    Item {
                        width: parent.width
                        height: Math.max(titleText.implicitHeight, refreshButton.height)
                        Rectangle {
                            id: dot
                            width: 10
                            height: 10
                            radius: 5
                            anchors.verticalCenter: parent.verticalCenter
                            color: tab.status.dotColor
                        }
                        Text {
                            id: titleText
                            objectName: "connectorStatusTitle"
                            anchors.left: dot.right
                            anchors.leftMargin: 10
                            anchors.right: refreshButton.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: tab.status.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.textPrimary
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        AppToolButton {
                            id: refreshButton
                            objectName: "connectorRefreshButton"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: !tab.status.busy
                            icon.source: "qrc:/assets/icons/refresh.svg"
                            icon.width: 20
                            icon.height: 20
                            Accessible.name: I18n.t("system_refresh")
                            ToolTip.visible: hovered || (activeFocus && KeyboardFocus.ringsShown)
                            ToolTip.text: I18n.t("system_refresh")
                            onClicked: tab.status.refresh()
                        }
                    }
                    Item { width: 1; height: tab.status.infoRows.length > 0 ? 10 : 0 }
                    Repeater {
                        model: tab.status.infoRows
                        delegate: StatusInfoRow {
                            required property var modelData
                            objectName: "connectorInfo_" + modelData.label
                            width: statusColumn.width
                            label: modelData.label
                            value: modelData.value
                        }
                    }
                    Text {
                        objectName: "connectorErrorText"
                        visible: text !== "" && !tab.status.busy
                        width: parent.width
                        topPadding: 8
                        text: tab.status.errorText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        color: Theme.errorText
                        font.pixelSize: 12
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: text
                    }
                }
            }

            // The actions card.
            Rectangle {
                objectName: "connectorActionsCard"
                visible: tab.status.showActions && (tab.status.primaryAction !== "" || tab.status.showUpdate)
                width: column.width
                height: actionsColumn.height + 32
                radius: 12
                color: Theme.surface
                border.color: Theme.border
                border.width: 1

                Column {
                    id: actionsColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 8

                    SystemActionButton {
                        objectName: "connectorInstallButton"
                        visible: tab.status.primaryAction === "install"
                        width: parent.width
                        iconAsset: "assets/icons/download.svg"
                        text: I18n.t("system_install_connector")
                        busy: tab.status.busy
                        onClicked: tab.status.install()
                    }
                    SystemActionButton {
                        objectName: "connectorStartButton"
                        visible: tab.status.primaryAction === "start"
                        width: parent.width
                        iconAsset: "assets/icons/play.svg"
                        text: I18n.t("system_start")
                        busy: tab.status.busy
                        onClicked: tab.status.start()
                    }
                    SystemActionButton {
                        objectName: "connectorUpdateButton"
                        visible: tab.status.showUpdate && !tab.status.upgradeQueued
                        width: parent.width
                        iconAsset: "assets/icons/arrow_up.svg"
                        text: tab.status.updateLabel
                        busy: tab.status.busy
                        onClicked: tab.status.update()
                    }
                    Rectangle {
                        objectName: "connectorQueuedHint"
                        visible: tab.status.showUpdate && tab.status.upgradeQueued
                        width: parent.width
                        height: visible ? queuedText.implicitHeight + 24 : 0
                        radius: 10
                        color: Theme.accentSurface
                        TintedSvgIcon {
                            id: queuedIcon
                            x: 12
                            y: 12
                            width: 18
                            height: 18
                            asset: "assets/icons/timer.svg"
                            color: Theme.accent
                        }
                        Text {
                            id: queuedText
                            anchors.left: queuedIcon.right
                            anchors.leftMargin: 8
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            y: 12
                            text: tab.status.queuedHint
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.textBody
                            font.pixelSize: 13
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }

            LocalAgentsPanel {
                width: column.width
            }
        }
    }
}
