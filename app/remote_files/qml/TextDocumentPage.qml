import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Markdown
import Nolu.RemoteFiles

// One text document over the page that opened it: rendered markdown,
// highlighted source or a plain editor, with saving in the document's own
// encoding. Leaving with unsaved changes asks first. The opener gives the
// state and the message body services the markdown is drawn with.
FocusScope {
    id: page
    objectName: "text_document_page"
    property TextDocumentEditorState docState: null
    property MarkdownViewServices services: null
    readonly property string mode: docState ? docState.mode : "source"
    readonly property bool opened: visible
    // Tab and Shift+Tab go round the page's own controls: the chat under it
    // is out of reach while it is shown.
    readonly property bool keyboardTrap: visible
    signal closed()

    anchors.fill: parent
    z: 100
    visible: false
    Accessible.role: Accessible.Pane
    Accessible.name: docState ? docState.displayName : ""

    function openWith(state) {
        if (!state) return
        page.docState = state
        page.visible = true
        closeButton.forceActiveFocus()
    }
    function close() {
        if (!page.visible) return
        page.visible = false
        page.closed()
    }

    // The page takes every press and wheel turn: nothing under it moves.
    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Connections {
        target: page.docState
        function onCloseRequested() { page.close() }
        // A question or a dialog stands alone: the menu it may have come
        // from is not left drawn under it.
        function onLeaveConfirmationRequested() {
            moreMenu.close()
            leaveDialog.open()
        }
    }

    Shortcut {
        sequence: "Ctrl+S"
        enabled: page.opened && page.docState !== null && page.docState.dirty && !page.docState.saving
        onActivated: {
            moreMenu.close()
            page.docState.requestSave()
        }
    }

    FocusScope {
        objectName: "text_document_page_content"
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: if (page.docState) page.docState.requestClose()
        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.appBarHeight
                color: Theme.surface
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: Theme.spacingSmall
                    anchors.rightMargin: Theme.spacingSmall
                    spacing: Theme.spacingSmall
                    AppBarToolButton {
                        id: closeButton
                        objectName: "text_document_close"
                        icon.source: "qrc:/assets/icons/chevron_left.svg"
                        Accessible.name: I18n.t("text_document_close")
                        ToolTip.visible: hovered
                        ToolTip.text: I18n.t("text_document_close")
                        onClicked: page.docState.requestClose()
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            objectName: "text_document_title"
                            Layout.fillWidth: true
                            text: page.docState ? page.docState.displayName : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: Theme.fontTitleMedium
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                        Text {
                            objectName: "text_document_subtitle"
                            Layout.fillWidth: true
                            readonly property string access: page.docState === null ? ""
                                : I18n.t(page.docState.canWrite ? "text_document_writable" : "text_document_read_only")
                            text: page.docState === null ? ""
                                  : page.docState.encodingName === "" ? access
                                  : page.docState.encodingName + " · " + access
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.fontBodySmall
                            color: Theme.textSecondary
                        }
                    }
                    AppBarToolButton {
                        objectName: "text_document_preview_toggle"
                        readonly property string tip: page.mode === "preview" ? I18n.t("text_document_view_source")
                                                                              : I18n.t("text_document_preview")
                        visible: page.docState !== null && page.docState.showsPreviewToggle
                        icon.source: page.mode === "preview" ? "qrc:/assets/icons/code.svg" : "qrc:/assets/icons/eye.svg"
                        Accessible.name: tip
                        ToolTip.visible: hovered
                        ToolTip.text: tip
                        onClicked: page.docState.togglePreview()
                    }
                    AppBarToolButton {
                        objectName: "text_document_edit"
                        visible: page.docState !== null && page.docState.showsEdit
                        icon.source: "qrc:/assets/icons/edit.svg"
                        Accessible.name: I18n.t("text_document_edit")
                        ToolTip.visible: hovered
                        ToolTip.text: I18n.t("text_document_edit")
                        onClicked: page.docState.edit()
                    }
                    AppBarToolButton {
                        objectName: "text_document_save"
                        visible: page.docState !== null && !page.docState.hasError && page.docState.dirty
                        busy: page.docState !== null && page.docState.saving
                        icon.source: busy ? "" : "qrc:/assets/icons/download.svg"
                        Accessible.name: page.docState ? I18n.t(page.docState.saveTipKey) : ""
                        ToolTip.visible: hovered
                        ToolTip.text: page.docState ? I18n.t(page.docState.saveTipKey) : ""
                        onClicked: page.docState.requestSave()
                        BusyIndicatorRing {
                            // Its arc is drawn on its own 36 px square.
                            anchors.centerIn: parent
                            scale: 18 / 36
                            color: Theme.accent
                            visible: parent.busy
                        }
                    }
                    AppBarToolButton {
                        id: moreButton
                        objectName: "text_document_more"
                        visible: page.docState !== null && !page.docState.hasError
                        icon.source: "qrc:/assets/icons/more.svg"
                        Accessible.name: I18n.t("text_document_more")
                        ToolTip.visible: hovered
                        ToolTip.text: I18n.t("text_document_more")
                        onClicked: moreMenu.popup(moreButton, 0, moreButton.height)
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.divider
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                readonly property bool shows: page.docState !== null && !page.docState.hasError

                Text {
                    objectName: "text_document_error"
                    visible: page.docState !== null && page.docState.hasError
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 2 * Theme.spacingXLarge, 520)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: page.docState ? I18n.t(page.docState.errorKey) : ""
                    font.pixelSize: Theme.fontBodyLarge
                    color: Theme.textSecondary
                }
                // Markdown is drawn in blocks as message bodies are; the
                // source of a document up to the size laid out whole quickly
                // is one text, a larger one a list of lines. A hidden view
                // holds no text.
                TextDocumentBlockList {
                    anchors.fill: parent
                    visible: parent.shows && page.mode === "preview" && page.docState.markdown
                    docState: visible ? page.docState : null
                    services: page.services
                }
                TextDocumentSourceView {
                    anchors.fill: parent
                    visible: parent.shows && page.mode === "source" && page.docState.sourceAsOneText
                    docState: visible ? page.docState : null
                }
                TextDocumentLinesView {
                    anchors.fill: parent
                    visible: parent.shows && page.mode === "source" && !page.docState.sourceAsOneText
                    docState: visible ? page.docState : null
                }
                Loader {
                    id: editLoader
                    anchors.fill: parent
                    active: parent.shows && page.mode === "edit"
                    source: "TextDocumentEditView.qml"
                }
                Binding {
                    target: editLoader.item
                    property: "docState"
                    value: page.docState
                    when: editLoader.status === Loader.Ready
                }
            }
        }
    }

    AppMenu {
        id: moreMenu
        objectName: "text_document_menu"
        AppMenuItem {
            objectName: "text_document_copy_all"
            text: I18n.t("text_document_copy_all")
            Accessible.name: text
            onTriggered: page.docState.copyAll()
        }
        AppMenuItem {
            objectName: "text_document_save_as"
            text: I18n.t("text_document_save_as")
            Accessible.name: text
            onTriggered: page.docState.requestSaveAs()
        }
    }

    AppPopup {
        id: leaveDialog
        objectName: "text_document_leave_dialog"
        Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("text_document_unsaved_title"))
        parent: page
        anchors.centerIn: parent
        width: Math.min(420, (parent ? parent.width : 480) - 32)
        modal: true
        focus: true
        padding: Theme.spacingLarge
        background: Rectangle { radius: Theme.radiusLarge; color: Theme.surface }
        property string choice: "cancel"
        // Signed out already: no way to stay, so neither Cancel nor Escape.
        readonly property bool mustLeave: page.docState !== null && page.docState.mustLeave
        closePolicy: mustLeave ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
        onAboutToShow: {
            choice = "cancel"
            if (mustLeave)
                saveButton.forceActiveFocus()
            else
                cancelButton.forceActiveFocus()
        }
        onClosed: if (page.docState) page.docState.resolveLeave(choice)
        function choose(value) {
            choice = value
            close()
        }
        contentHeight: leaveColumn.implicitHeight
        ColumnLayout {
            id: leaveColumn
            anchors.fill: parent
            spacing: Theme.spacingMedium
            Accessible.role: Accessible.Dialog
            Accessible.name: I18n.t("text_document_unsaved_title")
            Text {
                Layout.fillWidth: true
                text: I18n.t("text_document_unsaved_title")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontTitleMedium
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                objectName: "text_document_leave_message"
                text: I18n.t(leaveDialog.mustLeave ? "text_document_unsaved_signed_out_message"
                                                   : "text_document_unsaved_message")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontBodyMedium
                color: Theme.textSecondary
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: Theme.spacingSmall
                DialogButton {
                    id: cancelButton
                    objectName: "text_document_leave_cancel"
                    visible: !leaveDialog.mustLeave
                    neutral: true
                    text: I18n.t("text_document_cancel")
                    onClicked: leaveDialog.choose("cancel")
                }
                DialogButton {
                    objectName: "text_document_leave_discard"
                    destructive: true
                    text: I18n.t("text_document_discard")
                    onClicked: leaveDialog.choose("discard")
                }
                AppButton {
                    id: saveButton
                    objectName: "text_document_leave_save"
                    highlighted: true
                    font.capitalization: Font.MixedCase
                    text: I18n.t("text_document_save")
                    Accessible.name: text
                    onClicked: leaveDialog.choose("save")
                }
            }
        }
    }
}
