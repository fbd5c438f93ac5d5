pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu

// A bottom sheet of choices (at most 60 % of the window high): a title, then
// one entry per row, indented by its depth, with its second line and a check
// mark on the chosen one. Arrows walk, Enter picks, Escape closes.
AppPopup {
    id: sheet
    property string title: ""
    // [{value, label, detail, depth, selected, divider}]
    property var rows: []
    signal picked(string value)
    parent: Overlay.overlay
    modal: true
    focus: true
    width: Math.min(parent ? parent.width : 600, 640)
    x: parent ? (parent.width - width) / 2 : 0
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
    height: Math.min(header.height + list.contentHeight + 2 * Theme.spacingMedium, (parent ? parent.height : 600) * 0.6)
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // The popup's own item is what a screen reader meets first.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => sheet.title)
    onOpened: {
        let current = 0
        for (let i = 0; i < rows.length; ++i) if (rows[i].selected) current = i
        list.currentIndex = current
        list.forceActiveFocus()
    }
    background: Rectangle {
        color: Theme.surface
        radius: 16
        border.color: Theme.outline
    }

    Text {
        id: header
        x: Theme.pagePadding
        y: Theme.spacingMedium
        width: parent.width - 2 * Theme.pagePadding
        height: implicitHeight + Theme.spacingMedium
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: sheet.title
        color: Theme.textPrimary
        font.pixelSize: Theme.fontTitleSmall
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    ListView {
        id: list
        objectName: "agentChoiceList"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingMedium
        clip: true
        model: sheet.rows
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.List
        Accessible.name: sheet.title
        Keys.onReturnPressed: if (currentIndex >= 0) sheet.picked(sheet.rows[currentIndex].value)
        Keys.onEnterPressed: if (currentIndex >= 0) sheet.picked(sheet.rows[currentIndex].value)
        Keys.onSpacePressed: if (currentIndex >= 0) sheet.picked(sheet.rows[currentIndex].value)
        delegate: Rectangle {
            id: entry
            required property var modelData
            required property int index
            objectName: "agentChoice-" + modelData.value
            width: ListView.view.width
            height: Math.max(48, lines.height + 2 * Theme.spacingSmall) + (modelData.divider ? 9 : 0)
            color: ListView.isCurrentItem && list.activeFocus ? Theme.surfaceMuted : Theme.transparent
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.label + (modelData.selected ? ", " + I18n.t("a11y_selected") : "")
            Accessible.description: modelData.detail || ""
            Column {
                id: lines
                x: 16 + 24 * (entry.modelData.depth || 0)
                y: Theme.spacingSmall
                width: parent.width - x - 48
                spacing: 2
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: entry.modelData.label
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontBodyLarge
                    Accessible.ignored: true
                }
                Text {
                    visible: text !== ""
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: entry.modelData.detail || ""
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodySmall
                    Accessible.ignored: true
                }
            }
            TintedSvgIcon {
                visible: entry.modelData.selected === true
                anchors.right: parent.right
                anchors.rightMargin: Theme.pagePadding
                y: (48 - height) / 2
                asset: "assets/icons/check.svg"
                color: Theme.accent
            }
            Rectangle {
                visible: entry.modelData.divider === true
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 4
                width: parent.width
                height: 1
                color: Theme.border
            }
            TapHandler { onTapped: sheet.picked(entry.modelData.value) }
        }
    }
}
