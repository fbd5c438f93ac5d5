pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Chat
import Nolu.RemoteFiles

// The page of "/chat": header, visitor banner, message list and the composer
// over the chat background. Every way back goes through the back guard.
Page {
    id: page
    objectName: "chatPage"
    // A page is read out by its title (it shows its own heading).
    Accessible.name: page.controller ? page.controller.sessionTitle : ""
    property var route: null
    readonly property ChatCtrl controller: route ? route.object("chatCtrl") : null
    // Banners over the page stay below its header.
    readonly property real overlayTop: chatHeader.height
    readonly property real textScale: controller ? controller.textScale : 1.0

    // The user's chat background: a colour, and an image over it when one is
    // set (a failed load leaves the colour).
    background: Rectangle {
        color: page.controller ? page.controller.backgroundColor : Theme.pageBackground
        MediaImageView {
            anchors.fill: parent
            visible: String(source) !== "" && status === MediaImageView.Ready
            source: page.controller ? page.controller.backgroundImageUrl : ""
            fillMode: MediaImageView.Cover
        }
    }

    ChatPageBackGuard {
        id: backGuard
        controller: page.controller
    }

    function goBack() {
        backGuard.back()
    }

    // Typing while the message list or another control of the page has the
    // focus writes into the composer, as if it had been clicked first.
    Keys.onPressed: event => {
        if (page.selecting || !pageBody.visible || event.text.trim() === ""
                || (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)))
            return
        const code = event.text.charCodeAt(0)
        const editor = pageBody.input.editor
        if (code < 0x20 || code === 0x7f || editor.readOnly)
            return
        editor.forceActiveFocus()
        editor.insert(editor.cursorPosition, event.text)
        event.accepted = true
    }
    // Escape closes the innermost thing first (the controller decides what
    // that is); only then does it leave the chat.
    Keys.onEscapePressed: event => {
        event.accepted = true
        const editor = pageBody.input.editor
        const step = page.controller
                ? page.controller.closeInnermost(editor.activeFocus && editor.text !== "")
                : ChatCtrl.EscapeLeave
        if (step === ChatCtrl.EscapeReleaseComposer)
            messageList.forceActiveFocus()
        else if (step === ChatCtrl.EscapeLeave)
            page.goBack()
    }
    Shortcut {
        sequences: ["Alt+Left"]
        onActivated: page.goBack()
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: page.goBack()
    }

    header: ChatHeader {
        id: chatHeader
        ctrl: page.controller
        menuActions: page.route ? page.route.object("chatMenu") : null
        textScale: page.textScale
        onBackRequested: page.goBack()
        onTitleTapped: {
            if (!page.controller) return
            page.controller.composer.resetTransientState()
            page.controller.actions.openChatInfo()
        }
        onForwardCardRequested: page.pickForwardTarget("card", "")
    }

    ColumnLayout {
        id: pageColumn
        anchors.fill: parent
        spacing: 0

        AiDelegatePanel {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            ctrl: page.controller
            textScale: page.textScale
        }

        VisitorBanner {
            Layout.fillWidth: true
            ctrl: page.controller
        }

        ChatMessageList {
            id: messageList
            Layout.fillWidth: true
            Layout.fillHeight: true
            ctrl: page.controller
            textScale: page.textScale
            focus: true
            markedMsgId: page.messageMenu && page.messageMenu.visible ? page.messageMenu.msgId : ""
            onExpandRequested: full => {
                if (!page.controller) return
                if (!page.longViewer)
                    page.longViewer = longViewerPart.createObject(page) as LongMessageViewer
                page.longViewer.openWith(page.controller.longMessageViewer(full))
            }
            onMenuRequested: (msgId, at, x, y) => {
                if (!page.messageMenu)
                    page.messageMenu = messageMenuPart.createObject(page) as ChatMessageMenu
                page.messageMenu.openFor(msgId, at, x, y)
            }
            onBodyMenuRequested: (msgId, body, y, fromRight) => {
                if (!page.messageMenu)
                    page.messageMenu = messageMenuPart.createObject(page) as ChatMessageMenu
                page.messageMenu.openOver(msgId, body, y, fromRight)
            }
            onDiagramMenuRequested: (view, diagram, at, x, y) => {
                if (!page.diagramMenu)
                    page.diagramMenu = diagramMenuPart.createObject(page) as ChatDiagramMenu
                page.diagramMenu.openFor(view, diagram, at, x, y)
            }
        }

        ChatPageBody {
            id: pageBody
            ctrl: page.controller
            Layout.fillWidth: true
            visible: !page.selecting
        }

        ChatForwardSelectionBar {
            ctrl: page.controller
            Layout.fillWidth: true
            visible: page.selecting
            onForwardRequested: merged => page.pickForwardTarget(merged ? "merged" : "separate", "")
        }
    }

    // While the attachment panel is open, a tap on the message list only
    // closes it (and the composer's other transient state).
    MouseArea {
        objectName: "chatPanelTapCatcher"
        x: pageColumn.x + messageList.x
        y: pageColumn.y + messageList.y
        width: messageList.width
        height: messageList.height
        visible: page.controller !== null && page.controller.composer.attachmentPanelOpen
        onClicked: page.controller.composer.resetTransientState()
    }

    readonly property bool selecting: controller !== null && controller.selectionMode
    // What the target picker forwards once a conversation is picked.
    property string pendingForwardMode: ""
    property string pendingForwardMsgId: ""

    function pickForwardTarget(mode, msgId) {
        if (mode !== "one" && mode !== "card" && page.controller.selectedCount < 1) {
            page.controller.selection.forwardSelected(mode === "merged", "")
            return
        }
        pendingForwardMode = mode
        pendingForwardMsgId = msgId
        if (!page.forwardPicker)
            page.forwardPicker = forwardPickerPart.createObject(page) as ForwardTargetPicker
        page.forwardPicker.openPicker()
    }

    // The menus and dialogs below are made the first time they are asked
    // for, not with every chat page.
    property ChatMessageMenu messageMenu: null
    property ChatDiagramMenu diagramMenu: null
    property ForwardTargetPicker forwardPicker: null
    property LongMessageViewer longViewer: null

    Component {
        id: messageMenuPart
        ChatMessageMenu {
            ctrl: page.controller
            onForwardRequested: msgId => page.pickForwardTarget("one", msgId)
        }
    }

    Component {
        id: diagramMenuPart
        ChatDiagramMenu {}
    }

    Component {
        id: forwardPickerPart
        ForwardTargetPicker {
            ctrl: page.controller
            onPicked: sessionId => {
                if (page.pendingForwardMode === "one")
                    page.controller.selection.forwardOne(page.pendingForwardMsgId, sessionId)
                else if (page.pendingForwardMode === "card")
                    page.controller.selection.forwardCard(sessionId)
                else
                    page.controller.selection.forwardSelected(page.pendingForwardMode === "merged", sessionId)
                page.pendingForwardMode = ""
            }
        }
    }

    ChatEmptyView {
        parent: messageList
        anchors.fill: parent
        ctrl: page.controller
        textScale: page.textScale
        visible: messageList.count === 0 && page.controller !== null && page.controller.activityText === ""
                 && !page.controller.loadingOlder
    }

    ChatDropZone {
        anchors.fill: parent
        attachments: page.controller ? page.controller.attachments : null
    }

    Component {
        id: longViewerPart
        LongMessageViewer {}
    }

    // A message's text file, over the whole window; made on first use.
    property TextDocumentPage textDocumentPage: null
    Component {
        id: textDocumentPagePart
        TextDocumentPage {
            services: page.controller ? page.controller.markdownViews : null
            onClosed: if (page.controller) page.controller.closeTextDocument()
        }
    }
    // Opened from the host file picker, the document stands over it.
    property TextDocumentPopup textDocumentPopup: null
    Component {
        id: textDocumentPopupPart
        TextDocumentPopup {
            services: page.controller ? page.controller.markdownViews : null
            onDocumentClosed: if (page.controller) page.controller.closeTextDocument()
        }
    }
    readonly property TextDocumentEditorState openDocument: page.controller ? page.controller.textDocument as TextDocumentEditorState : null
    onOpenDocumentChanged: {
        if (!page.openDocument) return
        if (page.remotePickerDialog && page.remotePickerDialog.opened) {
            if (!page.textDocumentPopup)
                page.textDocumentPopup = textDocumentPopupPart.createObject(page) as TextDocumentPopup
            page.textDocumentPopup.openWith(page.openDocument)
            return
        }
        if (!page.textDocumentPage)
            page.textDocumentPage = textDocumentPagePart.createObject(page) as TextDocumentPage
        page.textDocumentPage.openWith(page.openDocument)
    }

    // The file picker over the agent's host, made when one first opens; it
    // shows the controller's picker until that one ends.
    property RemoteFilePickerDialog remotePickerDialog: null
    Component {
        id: remotePickerPart
        RemoteFilePickerDialog {
            id: remoteDialog
            parent: page
            onConfirmed: if (remoteDialog.picker) remoteDialog.picker.confirm()
            onCurrentDirectoryChosen: if (remoteDialog.picker) remoteDialog.picker.useCurrentDirectory()
            onDownloadRequested: if (remoteDialog.picker) remoteDialog.picker.download()
            onUploadRequested: if (remoteDialog.picker) remoteDialog.picker.upload()
            onDismissed: if (remoteDialog.picker) remoteDialog.picker.dismiss()
            onPreviewRequested: path => { if (remoteDialog.picker) remoteDialog.picker.previewText(path) }
        }
    }
    Connections {
        target: page.controller ? page.controller.actions : null
        function onRemotePickerChanged() {
            const picker = page.controller.actions.remotePicker
            if (!picker) {
                if (page.remotePickerDialog) {
                    page.remotePickerDialog.picker = null
                    page.remotePickerDialog.close()
                }
                return
            }
            if (!page.remotePickerDialog)
                page.remotePickerDialog = remotePickerPart.createObject(page) as RemoteFilePickerDialog
            const dialog = page.remotePickerDialog
            dialog.picker = picker
            dialog.model = picker.model
            dialog.transfers = picker.transfers
            dialog.baseUrl = picker.baseUrl
            dialog.open()
        }
    }

    // Opened by a click (or from no input at all), the composer takes the
    // keyboard: what is typed and Ctrl+Enter, a draft kept from before
    // included, go there at once. Opened by a key, the message list takes it
    // without a mark, to be read on with the arrows.
    Component.onCompleted: {
        const editor = pageBody.input.editor
        if (!KeyboardFocus.lastInputWasKey() && editor && !editor.readOnly)
            editor.forceActiveFocus()
        else
            messageList.takeFocusQuietly()
    }
}
