pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.AuditSkills

// The foot of the audit's body: the span list's state (loading, none, more
// to load), the capture notice, the completeness flags and the captured
// contents of the turn.
Column {
    id: footer
    objectName: "auditDetailFooter"
    // Made by the page's list from its own file (a bound inline header or
    // footer cannot be made by a list under Qt 6.4): the list hands in the
    // page's state.
    readonly property var view: ListView.view
    readonly property AuditDetailPageState pageState: view ? view.pageState : null
    width: view ? view.width : 0
    readonly property real inner: width - 2 * Theme.pagePadding
    readonly property int spanCount: pageState ? pageState.spans.count : 0
    bottomPadding: Theme.pagePadding
    spacing: 0

    BusyIndicator {
        objectName: "auditSpansLoading"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: footer.pageState !== null && footer.pageState.spansLoading && footer.spanCount === 0
        running: visible
        Accessible.name: I18n.t("common_please_wait")
    }
    Rectangle {
        objectName: "auditNoSpans"
        x: Theme.pagePadding
        width: footer.inner
        visible: footer.pageState !== null && footer.pageState.spansLoaded && footer.spanCount === 0
        height: visible ? noSpans.implicitHeight + 2 * Theme.spacingLarge : 0
        radius: Theme.radiusCard
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Text {
            id: noSpans
            anchors.centerIn: parent
            width: parent.width - 2 * Theme.spacingLarge
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t("chat_audit_detail_no_spans")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
        }
    }
    Item {
        width: footer.width
        visible: footer.pageState !== null && footer.pageState.hasMoreSpans && footer.spanCount > 0
        height: visible ? more.height + 2 * Theme.spacingSmall : 0
        AppButton {
            id: more
            objectName: "auditLoadMoreSpans"
            anchors.centerIn: parent
            flat: true
            text: I18n.t("chat_audit_detail_load_more_spans")
            busy: footer.pageState !== null && footer.pageState.spansLoading
            icon.source: busy ? "" : "qrc:/assets/icons/arrow_down.svg"
            onClicked: footer.pageState.loadMoreSpans()
            BusyIndicator {
                anchors.left: parent.left
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                visible: more.busy
                running: visible
            }
        }
    }

    // The capture notice.
    Row {
        x: Theme.pagePadding
        width: footer.inner
        topPadding: Theme.spacingLarge
        spacing: Theme.spacingXSmall
        TintedSvgIcon {
            width: 16
            height: 16
            asset: "assets/icons/info.svg"
            color: Theme.textHint
        }
        Text {
            width: parent.width - 16 - Theme.spacingXSmall
            text: I18n.t("chat_audit_detail_capture_notice")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
        }
    }

    // Completeness.
    Item {
        width: footer.width
        height: qualityTitle.implicitHeight
        AuditSectionTitle {
            id: qualityTitle
            width: parent.width - qualityChip.width - Theme.pagePadding
            text: I18n.t("chat_audit_detail_quality_section")
        }
        AuditStatusChip {
            id: qualityChip
            objectName: "auditQualityChip"
            anchors.right: parent.right
            anchors.rightMargin: Theme.pagePadding
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingSmall
            tone: footer.pageState !== null && footer.pageState.qualityComplete ? 0 : 2
            text: I18n.t(footer.pageState !== null && footer.pageState.qualityComplete ? "chat_audit_detail_status_completed"
                                                                                        : "chat_audit_detail_status_partial")
        }
    }
    Rectangle {
        x: Theme.pagePadding
        width: footer.inner
        height: qualityRows.implicitHeight
        radius: Theme.radiusCard
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Column {
            id: qualityRows
            width: parent.width
            Repeater {
                model: footer.pageState ? footer.pageState.quality : []
                delegate: Item {
                    id: qrow
                    required property var modelData
                    required property int index
                    width: qualityRows.width
                    height: 44
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.label + ": " + qualityWord.text
                    Rectangle {
                        visible: qrow.index > 0
                        x: Theme.spacingMedium
                        width: parent.width - 2 * Theme.spacingMedium
                        height: 1
                        color: Theme.divider
                    }
                    TintedSvgIcon {
                        id: qicon
                        x: Theme.spacingMedium
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        asset: qrow.modelData.collected ? "assets/icons/check.svg" : "assets/icons/info.svg"
                        color: qrow.modelData.collected ? Theme.accent : Theme.textHint
                    }
                    Text {
                        anchors.left: qicon.right
                        anchors.leftMargin: Theme.spacingSmall
                        anchors.right: qualityWord.left
                        anchors.rightMargin: Theme.spacingSmall
                        anchors.verticalCenter: parent.verticalCenter
                        text: qrow.modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontBodyMedium
                    }
                    Text {
                        id: qualityWord
                        anchors.right: parent.right
                        anchors.rightMargin: Theme.spacingMedium
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.t(qrow.modelData.collected ? "chat_audit_detail_quality_collected"
                                                              : "chat_audit_detail_quality_disabled")
                        textFormat: Text.PlainText
                        color: qrow.modelData.collected ? Theme.accent : Theme.textMuted
                        font.pixelSize: Theme.fontBodySmall
                    }
                }
            }
        }
    }

    // Captured contents, collapsed at first.
    AuditContentSection {
        x: Theme.pagePadding
        width: footer.inner
        pageState: footer.pageState
    }
}
