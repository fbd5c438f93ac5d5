pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Nolu

// Where a profile card goes: every conversation, newest first, filtered by
// the typed text; a click, or Enter on the current one, picks it.
AppPopup {
    id: picker
    objectName: "profileForwardPicker"
    property var entries: []
    property string query: ""
    readonly property var shown: entries.filter(e => query.trim() === ""
                                                || e.title.toLowerCase().indexOf(query.trim().toLowerCase()) >= 0)
    signal picked(string sessionId)

    function openWith(targets) {
        entries = targets
        query = ""
        filter.text = ""
        open()
        filter.forceActiveFocus()
    }

    modal: true
    focus: true
    parent: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 2 * Theme.spacingLarge)
    height: Math.min(560, Math.max(240, (parent ? parent.height : 600) - 2 * Theme.spacingLarge))
    x: ((parent ? parent.width : width) - width) / 2
    y: ((parent ? parent.height : height) - height) / 2
    padding: Theme.spacingMedium
    background: Rectangle { color: Theme.surface; radius: 16 }
    Component.onCompleted: contentItem.parent.Accessible.name = I18n.t("chat_forward_pick_target")

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingSmall
        Text {
            text: I18n.t("chat_forward_pick_target")
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleMedium
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        TextField {
            id: filter
            objectName: "profileForwardFilter"
            Layout.fillWidth: true
            placeholderText: I18n.t("chat_forward_search_hint")
            Accessible.name: I18n.t("chat_forward_search_hint")
            selectByMouse: true
            onTextEdited: picker.query = text
            Keys.onDownPressed: list.forceActiveFocus()
            onAccepted: if (picker.shown.length > 0) picker.choose(picker.shown[0].sessionId)
        }
        ListView {
            id: list
            objectName: "profileForwardList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: picker.shown
            keyNavigationEnabled: true
            activeFocusOnTab: true
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("chat_forward_pick_target")
            Keys.onReturnPressed: if (currentIndex >= 0) picker.choose(picker.shown[currentIndex].sessionId)
            delegate: Rectangle {
                id: entry
                required property var modelData
                required property int index
                width: list.width
                height: 52
                color: ListView.isCurrentItem && list.activeFocus ? Theme.surfaceMuted
                       : hover.hovered ? Theme.surfaceMuted : Theme.transparent
                Accessible.role: Accessible.ListItem
                Accessible.name: entry.modelData.title
                Accessible.onPressAction: picker.choose(entry.modelData.sessionId)
                HoverHandler { id: hover }
                TapHandler { onTapped: picker.choose(entry.modelData.sessionId) }
                AppAvatar {
                    id: avatar
                    x: Theme.spacingSmall
                    anchors.verticalCenter: parent.verticalCenter
                    size: 36
                    isGroup: entry.modelData.isGroup
                    name: entry.modelData.title
                    imageUrl: entry.modelData.avatarUrl
                    colour: CoreViews.paletteColorFor(entry.modelData.sessionId)
                    Accessible.ignored: true
                }
                Text {
                    anchors.left: avatar.right
                    anchors.leftMargin: Theme.spacingMedium
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontBodyLarge
                    Accessible.ignored: true
                }
            }
        }
        DialogButton {
            Layout.alignment: Qt.AlignRight
            neutral: true
            text: I18n.t("common_cancel")
            onClicked: picker.close()
        }
    }
    function choose(sessionId) {
        close()
        picked(sessionId)
    }
}
