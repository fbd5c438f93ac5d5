pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Conversations
import Nolu.AuditSkills

// The top of the audit's body: the summary card, the statistics, the
// timeline's title and the token chart (the steps follow as the list's rows).
Column {
    id: header
    objectName: "auditDetailHeader"
    // Made by the page's list from its own file (a bound inline header or
    // footer cannot be made by a list under Qt 6.4): the list hands in the
    // page's state.
    readonly property var view: ListView.view
    readonly property AuditDetailPageState pageState: view ? view.pageState : null
    width: view ? view.width : 0
    readonly property real inner: width - 2 * Theme.pagePadding
    spacing: 0
    topPadding: Theme.pagePadding

    // Summary.
    Rectangle {
        id: summary
        objectName: "auditSummaryCard"
        x: Theme.pagePadding
        width: header.inner
        height: summaryColumn.implicitHeight + 2 * Theme.spacingLarge
        radius: Theme.radiusCard
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Column {
            id: summaryColumn
            x: Theme.spacingLarge
            y: Theme.spacingLarge
            width: parent.width - 2 * Theme.spacingLarge
            spacing: Theme.spacingSmall
            Item {
                width: parent.width
                height: Math.max(firstLine.implicitHeight, chips.implicitHeight)
                Row {
                    id: firstLine
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.spacingXSmall
                    TintedSvgIcon {
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                        asset: "assets/icons/timer.svg"
                        color: Theme.textSecondary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.t("chat_audit_detail_total_duration")
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontBodyMedium
                    }
                }
                Flow {
                    id: chips
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - firstLine.width - Theme.spacingMedium)
                    layoutDirection: Qt.RightToLeft
                    spacing: Theme.spacingXSmall
                    AuditStatusChip {
                        objectName: "auditModelChip"
                        visible: text !== ""
                        tone: 3
                        text: header.pageState ? header.pageState.modelText : ""
                    }
                    AuditStatusChip {
                        objectName: "auditProviderChip"
                        visible: text !== ""
                        tone: 0
                        text: header.pageState ? header.pageState.providerText : ""
                    }
                }
            }
            Text {
                objectName: "auditTurnDuration"
                width: parent.width
                text: header.pageState ? header.pageState.turnDurationText : ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Theme.fontHeadline
                font.weight: Font.Bold
            }
            Row {
                width: parent.width
                spacing: Theme.spacingXSmall
                Text {
                    id: idLine
                    objectName: "auditStartAndId"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - (copy.visible ? copy.width + Theme.spacingXSmall : 0))
                    text: header.pageState ? header.pageState.startTimeText + "  ·  " + header.pageState.auditIdText : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodySmall
                }
                TitleBarButton {
                    id: copy
                    objectName: "auditIdCopy"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    visible: header.pageState !== null && header.pageState.canCopyAuditId
                    iconAsset: "assets/icons/copy.svg"
                    label: I18n.t("chat_audit_id_copy_tooltip")
                    onActivated: header.pageState.copyAuditId()
                }
            }
        }
    }

    AuditSectionTitle { width: header.width; text: I18n.t("chat_audit_detail_statistics_section") }

    // Statistics: seven tiles in two columns.
    Flow {
        id: stats
        objectName: "auditStatistics"
        x: Theme.pagePadding
        width: header.inner
        spacing: 10
        readonly property real tileWidth: Math.max(0, (width - 10) / 2)
        Repeater {
            model: header.pageState ? header.pageState.statistics : []
            delegate: Rectangle {
                id: tile
                required property var modelData
                width: stats.tileWidth
                height: Math.max(104, tileColumn.implicitHeight + 2 * Theme.spacingMedium)
                radius: Theme.radiusCard
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.label + ": " + modelData.value
                Column {
                    id: tileColumn
                    x: Theme.spacingMedium
                    y: Theme.spacingMedium
                    width: parent.width - 2 * Theme.spacingMedium
                    spacing: Theme.spacingSmall
                    Row {
                        width: parent.width
                        spacing: Theme.spacingXSmall
                        TintedSvgIcon {
                            width: 18
                            height: 18
                            asset: tile.modelData.icon
                            color: Theme.accent
                        }
                        Text {
                            width: parent.width - 18 - Theme.spacingXSmall
                            text: tile.modelData.label
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: Theme.textSecondary
                            font.pixelSize: Theme.fontBodySmall
                        }
                    }
                    Text {
                        width: parent.width
                        text: tile.modelData.value
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontTitleLarge
                        font.weight: Font.Bold
                    }
                }
            }
        }
    }

    AuditSectionTitle { width: header.width; text: I18n.t("chat_audit_detail_timeline_section") }

    AuditTokenChartCard {
        x: Theme.pagePadding
        width: header.inner
        chart: header.pageState ? header.pageState.tokenChart : null
    }
    Item { width: 1; height: Theme.spacingMedium }
}
