import QtQuick
import QtQuick.Controls
import Nolu

// The search field above the rows: every change goes to the controller's
// query (which waits for typing to stop); the clear button shows while the
// query is not empty.
Item {
    id: box
    objectName: "conversationSearch"
    // Return in the field with a query.
    signal submitted()
    property var controller: null
    readonly property string query: controller ? controller.searchQuery : ""
    implicitHeight: 56

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: Theme.pagePadding
        anchors.rightMargin: Theme.pagePadding
        anchors.topMargin: Theme.spacingSmall
        anchors.bottomMargin: Theme.spacingSmall
        radius: Theme.radiusMedium
        color: Theme.surfaceMuted
        border.width: field.activeFocus ? 1 : 0
        border.color: Theme.accent

        TintedSvgIcon {
            id: searchIcon
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            asset: "assets/icons/search.svg"
            color: Theme.textHint
        }

        TextField {
            id: field
            objectName: "conversationSearchField"
            anchors.left: searchIcon.right
            anchors.leftMargin: Theme.spacingXSmall
            anchors.right: clear.visible ? clear.left : parent.right
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: I18n.t("conversations_search")
            Accessible.name: I18n.t("conversations_search")
            background: null
            font.pixelSize: Theme.fontBodyLarge
            color: Theme.textPrimary
            selectByMouse: true
            onTextEdited: if (box.controller) box.controller.searchQuery = text
            // Return takes the first entry under the field: the search of
            // every stored message for the text.
            onAccepted: if (text.trim() !== "") box.submitted()
            Keys.onEscapePressed: event => {
                if (text === "") {
                    event.accepted = false
                    return
                }
                box.clearSearch()
            }
        }

        // Made with the first query (in the same event that shows it), then
        // kept; it follows the field in the tab order.
        LatchedLoader {
            id: clear
            visible: box.query !== ""
            when: box.query !== ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            source: "ConversationSearchClear.qml"
        }
        Connections {
            target: clear.item
            ignoreUnknownSignals: true
            // The button hides once the query is gone: the field takes the
            // focus back, so the keys go on where the user was typing.
            function onClicked() {
                box.clearSearch()
                field.forceActiveFocus()
            }
        }
    }

    // Ctrl+F: the keyboard goes to the field, its text selected.
    function focusField() {
        field.forceActiveFocus(Qt.ShortcutFocusReason)
        field.selectAll()
    }
    function clearSearch() {
        field.text = ""
        if (controller)
            controller.searchQuery = ""
    }
}
