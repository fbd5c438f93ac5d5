import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// A large editor over the chat for long messages. It edits the composer's
// own input, so closing it keeps the text; Ctrl+Enter (or the send button)
// sends through the same road and closes it when something was sent.
Popup {
    id: view
    property var ctrl: null
    property real fontScale: 1.0
    readonly property var composer: ctrl ? ctrl.composer : null
    readonly property bool wide: parent !== null && parent.width >= 700

    objectName: "chat_expanded_input"
    // Screen readers announce the popup by this name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("chat_input_expanded_title"))
    parent: Overlay.overlay
    modal: true
    focus: true
    dim: wide
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? (wide ? Math.min(720, parent.width - 48) : parent.width) : 400
    height: parent ? (wide ? Math.min(parent.height * 0.8, 640) : parent.height) : 400
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 12
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 } }
    Overlay.modal: Rectangle { color: Qt.alpha(Theme.shadow, 0.35) }
    background: Rectangle {
        color: Theme.surface
        radius: view.wide ? Theme.radiusLarge : 0
        border.color: Theme.border
    }

    onOpened: {
        if (composer) composer.expandedInputOpen = true;
        editor.forceActiveFocus();
    }
    onClosed: if (composer) composer.expandedInputOpen = false

    function submit() {
        if (view.ctrl) view.ctrl.submitComposer();
    }

    // Ctrl+Enter reaches the composer's key rules through the bridge; every
    // send made while the view is open closes it.
    Connections {
        target: view.composer
        function onSubmitted() { if (view.opened) view.close(); }
    }

    ComposerInputBridge {
        editor: editor
        composer: view.composer
        active: view.opened
        alternate: true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: I18n.t("chat_input_expanded_title")
                textFormat: Text.PlainText
                font.pixelSize: Math.round(15 * view.fontScale)
                font.weight: Font.Bold
                color: Theme.textPrimary
            }
            ComposerIconButton {
                objectName: "chat_input_collapse_button"
                iconAsset: "assets/icons/chevron_left.svg"
                label: I18n.t("chat_input_collapse")
                onClicked: view.close()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }
        ScrollView {
            Accessible.name: I18n.t("chat_input_expanded_title")
            // Its bars are read out with the field they scroll.
            ScrollBar.vertical.Accessible.name: I18n.t("a11y_scroll_vertical").arg(I18n.t("chat_input_expanded_title"))
            ScrollBar.horizontal.Accessible.name: I18n.t("a11y_scroll_horizontal").arg(I18n.t("chat_input_expanded_title"))
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The view's width sets the editor's; an implicit width taken from
            // the wrapped text would loop when the view is made with a draft.
            implicitWidth: 0
            TextArea {
                id: editor
                objectName: "chat_expanded_input_field"
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                readOnly: view.composer !== null && view.composer.uploading
                placeholderText: I18n.t("chat_send_placeholder")
                font.pixelSize: Math.round(15 * view.fontScale)
                color: Theme.textPrimary
                background: null
                selectByMouse: true
                Accessible.name: I18n.t("chat_input_expanded_title")
                // Tab moves the focus on instead of typing a tab.
                Keys.onTabPressed: editor.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: editor.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            }
        }
        MentionCandidateList {
            Layout.fillWidth: true
            mention: view.ctrl ? view.ctrl.mention : null
            fontScale: view.fontScale
        }
        ComposerIconButton {
            objectName: "chat_expanded_input_send_button"
            Layout.alignment: Qt.AlignRight
            implicitWidth: 40
            implicitHeight: 40
            iconAsset: "assets/icons/send.svg"
            label: I18n.t("a11y_chat_send")
            tint: Theme.accent
            enabled: view.composer !== null && !view.composer.inputTooLong
            busy: view.composer !== null && view.composer.uploading
            onClicked: view.submit()
        }
    }
}
