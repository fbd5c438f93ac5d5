import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations
import Nolu.AuditSkills

// Tokens per step: a bar pair for each step's input and output, either
// series hidden by its toggle (never both), zoomed, fitted or scrolled
// sideways; a tap on a step opens its sheet. It takes no room while there
// are no steps.
Rectangle {
    id: card
    objectName: "auditTokenChart"
    property AuditTokenChartState chart: null
    readonly property bool shown: chart !== null && chart.count > 0
    visible: shown
    height: shown ? column.implicitHeight + 2 * Theme.spacingMedium : 0
    radius: Theme.radiusCard
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    onWidthChanged: if (chart) chart.width = width
    onChartChanged: if (chart) chart.width = width

    // Zooms keep the middle step in the middle (the new content width is
    // bound by the time the zoom returns).
    function zoom(inwards) {
        if (!chart)
            return
        const target = inwards ? chart.zoomIn(flick.contentX) : chart.zoomOut(flick.contentX)
        flick.contentX = target
    }

    Column {
        id: column
        x: Theme.spacingMedium
        y: Theme.spacingMedium
        width: parent.width - 2 * Theme.spacingMedium
        spacing: Theme.spacingSmall

        Item {
            width: parent.width
            height: Math.max(toggles.implicitHeight, buttons.implicitHeight)
            Flow {
                id: toggles
                width: parent.width - buttons.width - Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spacingXSmall
                AuditSeriesToggle {
                    objectName: "audit-token-chart-input-toggle"
                    text: I18n.t("chat_audit_detail_timeline_input")
                    dotColor: Theme.accent
                    selected: card.chart !== null && card.chart.showInput
                    onToggled: card.chart.toggleInput()
                }
                AuditSeriesToggle {
                    objectName: "audit-token-chart-output-toggle"
                    text: I18n.t("chat_audit_detail_timeline_output")
                    dotColor: card.chart ? card.chart.outputColor : Theme.success
                    selected: card.chart !== null && card.chart.showOutput
                    onToggled: card.chart.toggleOutput()
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                TitleBarButton {
                    objectName: "auditTokenChartZoomOut"
                    width: 34
                    height: 34
                    iconAsset: "assets/icons/zoom_out.svg"
                    label: I18n.t("chat_audit_detail_token_chart_zoom_out")
                    onActivated: card.zoom(false)
                }
                TitleBarButton {
                    objectName: "auditTokenChartZoomIn"
                    width: 34
                    height: 34
                    iconAsset: "assets/icons/zoom_in.svg"
                    label: I18n.t("chat_audit_detail_token_chart_zoom_in")
                    onActivated: card.zoom(true)
                }
                TitleBarButton {
                    objectName: "auditTokenChartFitAll"
                    width: 34
                    height: 34
                    iconAsset: "assets/icons/zoom_reset.svg"
                    label: I18n.t("chat_audit_detail_token_chart_fit_all")
                    onActivated: {
                        card.chart.fitAllSteps()
                        flick.contentX = 0
                    }
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 184 + scrollBar.height
            radius: 12
            color: Theme.surfaceMuted
            clip: true
            Flickable {
                id: flick
                objectName: "audit-token-timeline-chart"
                x: 12
                width: card.chart ? card.chart.viewport : 0
                height: 184
                contentWidth: card.chart ? card.chart.contentWidth : width
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Accessible.role: Accessible.Graphic
                Accessible.name: I18n.t("chat_audit_detail_timeline_section")
                ScrollBar.horizontal: ScrollBar {
                    id: scrollBar
                    policy: card.chart !== null && card.chart.scrollable ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                }
                TapHandler {
                    onTapped: eventPoint => card.chart.tapAt(eventPoint.position.x)
                }
            }
            AuditTokenChartItem {
                objectName: "auditTokenChartPainter"
                x: flick.x
                width: flick.width
                height: 184
                chart: card.chart
                scrollX: flick.contentX
                inputColor: Theme.accent
                gridColor: Theme.outline
                labelColor: Theme.textSecondary
            }
        }

        Text {
            objectName: "auditTokenChartNoUsage"
            width: parent.width
            visible: card.chart !== null && !card.chart.hasUsage
            text: I18n.t("chat_audit_detail_token_chart_no_usage")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
        }
    }
}
