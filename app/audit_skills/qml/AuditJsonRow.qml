import QtQuick
import QtQuick.Controls
import Nolu

// One row of the span sheet's JSON: a line, a captured content (eight
// lines until expanded), a piece of an expanded content, or the expand
// button under a long content.
Item {
    id: row
    required property string kind
    required property string text
    required property string path
    required property int depth
    required property bool longContent
    required property bool wide
    required property bool expanded
    property font monoFont
    signal toggleRequested(string path)
    readonly property bool collapsed: kind === "content" && longContent && !expanded
    implicitHeight: kind === "toggle" ? toggle.implicitHeight
                  : kind === "piece" && wide ? scroller.height
                  : collapsed ? folded.implicitHeight
                  : selectable.implicitHeight + 4

    // A long content, folded to its first eight lines.
    Text {
        id: folded
        objectName: row.collapsed ? "audit-span-content-value:" + row.path : ""
        visible: row.collapsed
        width: row.width
        text: visible ? row.text : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 8
        elide: Text.ElideRight
        lineHeight: 1.5
        color: Theme.textPrimary
        font: row.monoFont
    }
    // Lines, short contents and the pieces of an expanded one: selectable.
    TextEdit {
        id: selectable
        objectName: row.kind === "content" && !row.collapsed ? "audit-span-content-value:" + row.path : ""
        visible: !row.collapsed && (row.kind === "line" || row.kind === "content" || (row.kind === "piece" && !row.wide))
        width: row.width
        text: visible ? row.text : ""
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: row.kind === "line" ? Theme.textBody : Theme.textPrimary
        selectionColor: Theme.accentSurface
        selectedTextColor: Theme.textPrimary
        font: row.monoFont
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Flickable {
        id: scroller
        objectName: row.kind === "piece" && row.wide ? "audit-span-content-horizontal-scroll:" + row.path : ""
        visible: row.kind === "piece" && row.wide
        width: row.width
        height: visible ? wideText.implicitHeight + 6 : 0
        contentWidth: wideText.implicitWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
        TextEdit {
            id: wideText
            text: scroller.visible ? row.text : ""
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.NoWrap
            color: Theme.textPrimary
            selectionColor: Theme.accentSurface
            selectedTextColor: Theme.textPrimary
            font: row.monoFont
        }
    }
    AppButton {
        id: toggle
        objectName: row.kind === "toggle" ? "audit-span-content-toggle:" + row.path : ""
        visible: row.kind === "toggle"
        x: row.depth * 12
        flat: true
        text: I18n.t(row.expanded ? "common_collapse" : "common_expand")
        icon.source: row.expanded ? "qrc:/assets/icons/chevron_up.svg" : "qrc:/assets/icons/chevron_down.svg"
        onClicked: row.toggleRequested(row.path)
    }
}
