pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.AuditSkills

// The turn's captured contents, folded until opened: one card each, read a
// piece (32 KB) at a time.
Column {
    id: section
    objectName: "auditContentSection"
    property AuditDetailPageState pageState: null
    property bool expanded: false
    readonly property int refCount: pageState ? pageState.contentRefs.count : 0
    visible: refCount > 0
    topPadding: visible ? Theme.spacingLarge : 0
    spacing: Theme.spacingSmall

    Rectangle {
        id: head
        objectName: "auditContentSectionHeader"
        width: section.width
        height: headTexts.implicitHeight + 2 * Theme.spacingMedium
        radius: Theme.radiusCard
        color: hover.hovered ? Theme.surfaceMuted : Theme.surface
        border.width: 1
        border.color: Theme.border
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: I18n.t("chat_audit_detail_content_section")
        Accessible.description: I18n.t("chat_audit_detail_content_section_subtitle")
        Accessible.onPressAction: section.expanded = !section.expanded
        Keys.onSpacePressed: section.expanded = !section.expanded
        Keys.onReturnPressed: section.expanded = !section.expanded
        Keys.onEnterPressed: section.expanded = !section.expanded
        FocusRing { radius: head.radius }
        Column {
            id: headTexts
            x: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 2 * Theme.spacingMedium - 24
            spacing: 2
            Text {
                width: parent.width
                text: I18n.t("chat_audit_detail_content_section")
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                text: I18n.t("chat_audit_detail_content_section_subtitle")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
            }
        }
        TintedSvgIcon {
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            asset: section.expanded ? "assets/icons/chevron_up.svg" : "assets/icons/chevron_down.svg"
            color: Theme.textSecondary
        }
        HoverHandler { id: hover }
        TapHandler { onTapped: section.expanded = !section.expanded }
    }

    Repeater {
        model: section.expanded && section.pageState ? section.pageState.contentRefs : null
        delegate: Rectangle {
            id: card
            required property string contentId
            required property string line
            required property string value
            required property bool loading
            required property bool eof
            required property bool started
            objectName: "auditContentRef_" + contentId
            width: section.width
            height: cardColumn.implicitHeight + 2 * Theme.spacingMedium
            radius: Theme.radiusCard
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            Column {
                id: cardColumn
                x: Theme.spacingMedium
                y: Theme.spacingMedium
                width: parent.width - 2 * Theme.spacingMedium
                spacing: Theme.spacingSmall
                Text {
                    width: parent.width
                    text: card.line
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodySmall
                }
                TextEdit {
                    objectName: "auditContentValue"
                    width: parent.width
                    visible: card.value !== ""
                    text: card.value
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: Theme.textBody
                    font.family: "monospace"
                    font.pixelSize: Theme.fontBodySmall
                    Accessible.role: Accessible.EditableText
                    Accessible.readOnly: true
                    Accessible.name: card.line
                }
                ProgressBar {
                    width: parent.width
                    visible: card.loading
                    indeterminate: true
                    Accessible.name: I18n.t("common_please_wait")
                }
                Text {
                    visible: !card.loading && card.eof
                    text: I18n.t("chat_audit_detail_content_loaded")
                    textFormat: Text.PlainText
                    color: Theme.textHint
                    font.pixelSize: Theme.fontCaption
                }
                AppButton {
                    objectName: "auditContentLoad"
                    visible: !card.loading && !card.eof
                    flat: true
                    text: I18n.t(card.started ? "chat_audit_detail_load_next_text" : "chat_audit_detail_load_text")
                    onClicked: section.pageState.loadNextChunk(card.contentId)
                }
            }
        }
    }
}
