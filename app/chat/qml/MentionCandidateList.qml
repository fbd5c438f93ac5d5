pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu

// The "@" picker above the composer: the group's members that match what
// was typed after the "@", the highlighted row followed by the arrow keys
// (the composer's key rules move it) and picked by Enter or a click.
Rectangle {
    id: picker
    property var mention: null
    property real fontScale: 1.0
    property real maxListHeight: 300
    readonly property bool shown: mention !== null && mention.pickerVisible && mention.candidates.length > 0
    readonly property real rowHeight: Math.max(44, Math.min(56, 48 * fontScale))

    objectName: "chat_mention_list_container"
    visible: shown
    implicitHeight: shown ? Math.min(Math.max(rowHeight, rowHeight * list.count), maxListHeight) + 2 : 0
    height: implicitHeight
    color: Theme.surface
    border.color: Theme.border
    radius: Theme.radiusMedium
    Accessible.role: Accessible.List
    Accessible.name: I18n.t("a11y_chat_mention_list")

    ListView {
        id: list
        objectName: "chat_mention_list_scrollable"
        anchors.fill: parent
        anchors.margins: 1
        clip: true
        model: picker.shown ? picker.mention.candidates : []
        currentIndex: picker.mention ? picker.mention.highlight : 0
        boundsBehavior: Flickable.StopAtBounds
        delegate: AppItemDelegate {
            id: row
            required property var modelData
            required property int index
            width: ListView.view.width
            height: picker.rowHeight
            highlighted: picker.mention !== null && index === picker.mention.highlight
            focusPolicy: Qt.NoFocus
            text: modelData.name
            Accessible.name: modelData.name
            Accessible.role: Accessible.ListItem
            Accessible.selected: highlighted
            onClicked: picker.mention.pickAt(index)
            contentItem: Row {
                spacing: 10
                TintedSvgIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    asset: row.modelData.kind === "all" ? "assets/icons/group_add.svg"
                         : row.modelData.kind === "agent" ? "assets/icons/nav_ai.svg" : "assets/icons/nav_contacts.svg"
                    color: row.highlighted ? Theme.accent : Theme.textSecondary
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Math.round(14 * picker.fontScale)
                    font.weight: row.highlighted ? Font.DemiBold : Font.Normal
                    color: Theme.textPrimary
                    Accessible.ignored: true
                }
            }
        }
    }
}
