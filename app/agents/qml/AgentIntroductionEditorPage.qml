import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Agents
import Nolu.Conversations

// "/agent/introduction": the edit form's introduction in a large editor over
// the form. `editor` (the route's argument) holds the text, so every change
// shows in the form at once and closing keeps it; an "@" pick is put at the
// cursor and recorded with editor.recordInsertedToken(id, name).
// From 700 px wide a card over a dimmed backdrop (a tap on it closes), below
// that the whole window.
Item {
    id: page
    objectName: "agentIntroductionEditorPage"
    // The page holds the keyboard as it opens: a reader names it by its title.
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("ai_agent_introduction_expanded_title")
    property var route: null
    readonly property var editor: route && route.arguments && route.arguments.editor ? route.arguments.editor : null
    property InsertIdPickerController picker: route ? route.object("insertIdPickerController") : null
    readonly property bool wide: width >= 700
    readonly property int maximumLength: 3072
    // The banners keep clear of the header, at the top when the card fills
    // the page.
    readonly property real overlayTop: wide ? 0 : header.height
    function close() { Navigator.maybePopRoute(route ? route.routeId : "") }
    function insertPick(id, name) {
        if (!editor || !picker || id.trim() === "") return
        const edit = picker.tokenEdit(field.text, field.selectionStart, field.selectionEnd, name)
        if (edit.text === undefined) return
        field.inserting = true
        editor.introduction = edit.text
        field.text = edit.text
        field.inserting = false
        field.cursorPosition = edit.cursor
        editor.recordInsertedToken(id.trim(), name.trim() !== "" ? name.trim() : id.trim())
        field.forceActiveFocus()
    }
    Keys.onEscapePressed: page.close()
    // The page gets the focus when it opens: the text takes it.
    onActiveFocusChanged: if (activeFocus) field.forceActiveFocus()
    // The route's argument may come after the page was made.
    onEditorChanged: field.load()

    Rectangle {
        objectName: "agentIntroductionBackdrop"
        anchors.fill: parent
        visible: page.wide
        color: Qt.alpha(Theme.shadow, 0.35)
        TapHandler { onTapped: page.close() }
    }
    Rectangle {
        id: shadow
        visible: page.wide
        anchors.fill: card
        anchors.topMargin: 8
        anchors.bottomMargin: -8
        radius: card.radius
        color: Qt.alpha(Theme.shadow, 0.2)
        z: 0
    }
    Rectangle {
        id: card
        objectName: "agentIntroductionCard"
        width: page.wide ? Math.min(page.width - 2 * Theme.pagePadding, 720) : page.width
        height: page.wide ? Math.min(page.height * 0.8, page.height - 2 * Theme.pagePadding) : page.height
        anchors.centerIn: parent
        radius: page.wide ? 16 : 0
        color: Theme.surface
        clip: true
        // A tap on the card stays on the card.
        TapHandler {}

        Item {
            id: header
            width: parent.width
            height: 52
            Text {
                anchors.left: parent.left
                anchors.leftMargin: Theme.pagePadding
                anchors.right: collapse.left
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                elide: Text.ElideRight
                text: I18n.t("ai_agent_introduction_expanded_title")
                color: Theme.textPrimary
                font.pixelSize: 15
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            TitleBarButton {
                id: collapse
                objectName: "agent_introduction_collapse_button"
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                iconAsset: "assets/icons/chevron_down.svg"
                label: I18n.t("chat_input_collapse")
                onActivated: page.close()
            }
        }
        Rectangle {
            id: divider
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }
        AgentTextButton {
            id: insert
            objectName: "agent_insert_id_button_expanded"
            anchors.top: divider.bottom
            anchors.topMargin: Theme.spacingSmall
            anchors.right: parent.right
            anchors.rightMargin: Theme.pagePadding
            text: I18n.t("ai_agent_insert_id")
            iconAsset: "assets/icons/at.svg"
            enabled: page.editor !== null && page.picker !== null
            onClicked: pickerSheet.show()
        }
        Flickable {
            id: scroller
            anchors.top: insert.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: Theme.spacingSmall
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("ai_agent_introduction_expanded_title") }
            TextArea.flickable: TextArea {
                id: field
                objectName: "agent_introduction_expanded_field"
                property bool inserting: false
                function load() {
                    inserting = true
                    text = page.editor ? page.editor.introduction : ""
                    inserting = false
                    cursorPosition = length
                }
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                placeholderText: I18n.t("ai_agent_introduction_hint")
                font.pixelSize: 15
                padding: Theme.spacingMedium
                inputMethodHints: Qt.ImhMultiLine
                background: null
                Accessible.name: I18n.t("ai_agent_introduction_expanded_title")
                Component.onCompleted: load()
                // Typing stops at the limit; an inserted token may pass it.
                onTextChanged: {
                    if (inserting || !page.editor) return
                    const stored = page.editor.introduction
                    if (text.length > page.maximumLength && text.length > stored.length) {
                        const at = Math.min(cursorPosition - (text.length - stored.length), stored.length)
                        text = stored
                        cursorPosition = Math.max(0, at)
                        return
                    }
                    if (stored !== text) page.editor.introduction = text
                }
                Connections {
                    target: page.editor
                    ignoreUnknownSignals: true
                    function onIntroductionChanged() {
                        if (page.editor.introduction !== field.text && !field.inserting) field.text = page.editor.introduction
                    }
                }
            }
        }
    }

    InsertIdPickerSheet {
        id: pickerSheet
        controller: page.picker
        onPicked: (id, name) => page.insertPick(id, name)
        onClosed: field.forceActiveFocus()
    }
}
