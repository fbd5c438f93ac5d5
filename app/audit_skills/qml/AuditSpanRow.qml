import QtQuick
import Nolu
import Nolu.AuditSkills

// One step of the turn: its place on the timeline, its kind's badge, name,
// token usage, kind, status and duration. A tap opens its sheet.
Item {
    id: row
    required property int index
    required property string title
    required property string subtitle
    required property string kind
    required property string kindIcon
    required property string statusText
    required property int statusTone
    required property string duration
    required property bool first
    required property bool last
    property bool current: false
    signal opened(int index)

    objectName: "auditSpanRow_" + index
    height: Math.max(72, texts.implicitHeight + 2 * Theme.spacingMedium)
    Accessible.role: Accessible.ListItem
    Accessible.name: title + (subtitle !== "" ? ", " + subtitle : "") + (kind !== "" ? ", " + kind : "") + ", " + statusText
                     + ", " + duration
    Accessible.onPressAction: row.opened(row.index)

    Rectangle {
        id: panel
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        height: parent.height
        color: hover.hovered ? Theme.surfaceMuted : Theme.surface
        Rectangle { width: 1; height: parent.height; color: Theme.border }
        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Theme.border }
        Rectangle { visible: row.first; width: parent.width; height: 1; color: Theme.border }
        Rectangle { visible: row.last; anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
        FocusRing { focused: row.current; radius: 0 }

        AuditTimelineRailItem {
            id: rail
            x: Theme.spacingSmall
            width: 28
            height: parent.height
            color: Theme.accent
            first: row.first
            last: row.last
        }
        Rectangle {
            id: badge
            anchors.left: rail.right
            anchors.leftMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 12
            color: Qt.alpha(Theme.accent, 0.10)
            TintedSvgIcon {
                anchors.centerIn: parent
                width: 21
                height: 21
                asset: row.kindIcon
                color: Theme.accent
            }
        }
        Column {
            id: texts
            anchors.left: badge.right
            anchors.leftMargin: Theme.spacingMedium
            anchors.right: chevron.left
            anchors.rightMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodyMedium
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                visible: row.subtitle !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
            }
            Flow {
                width: parent.width
                spacing: Theme.spacingXSmall
                AuditStatusChip {
                    visible: row.kind !== ""
                    compact: true
                    tone: 0
                    text: row.kind
                }
                AuditStatusChip {
                    compact: true
                    tone: row.statusTone
                    text: row.statusText
                }
                AuditStatusChip {
                    compact: true
                    tone: 3
                    text: row.duration
                }
            }
        }
        TintedSvgIcon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            asset: "assets/icons/chevron_right.svg"
            color: Theme.textHint
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: row.opened(row.index) }
}
