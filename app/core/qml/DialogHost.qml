pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// Draws the open app dialogs over everything, newest on top: a scrim that
// dismisses on a tap (when the dialog allows it) and a card. Confirm dialogs
// are laid out here; other dialogs load the caller's content. Every answer
// goes back through CoreViews.dialogs, which resumes the awaiting caller.
Item {
    id: host
    objectName: "dialogHost"
    anchors.fill: parent
    z: 900
    readonly property var service: CoreViews.dialogs
    readonly property bool compact: CoreViews.isCompactScreen(width)
    // Focus inside is not the page's: KeyboardFocus keeps the page's control.
    readonly property bool keyboardLayer: true

    Repeater {
        model: host.service
        // An answered dialog leaves the stack of overlays at once (its item
        // goes later): what its caller does next with the keyboard holds.
        onItemRemoved: (index, item) => item.leave()

        // Each dialog is a popup of the window's popup layer filling the
        // window, so that it stacks with the sheets, menus and tooltips in
        // the order they opened (OverlayStack): over the sheet it came
        // from, taking the keyboard and every press.
        delegate: Item {
            id: slot
            required property int index
            required property int dialogId
            required property int kind
            required property string title
            required property string message
            required property string cancelLabel
            required property string confirmLabel
            required property bool destructive
            required property color barrierColor
            required property int contentSize
            required property url contentUrl
            required property var contentProperties
            required property var actions
            required property int transitionMs
            required property bool fullWindow
            required property bool keepAcrossPages

                  Component.onCompleted: {
                // The layer is what a reader enters first: it has the dialog's name.
                layer.contentItem.parent.Accessible.name = Qt.binding(() => dialog.accessibleName)
                if (inWindow)
                    layer.open()
                else
                    openLater.start()
            }
            // Opened at once when its host is in the window, else a turn
            // after it joins it (the popup learns its window after this).
            readonly property bool inWindow: Window.window !== null && host.Window.window !== null
            onInWindowChanged: if (inWindow) openLater.start()
            Timer {
                id: openLater
                interval: 0
                onTriggered: if (!layer.visible && slot.inWindow) layer.open()
            }
            function leave() { layer.close() }

            Popup {
                id: layer
                objectName: "appDialogLayer"
                // Over the host (the window), which is in the window as
                // its dialogs are made.
                parent: host
                x: 0
                y: 0
                width: host.width
                height: host.height
                padding: 0
                modal: true
                dim: false
                focus: true
                closePolicy: Popup.NoAutoClose
                background: null
                enter: null
                exit: null
                // A dialog of no page (link warnings, updates) stays when
                // the page under it changes; the others close with their page.
                readonly property bool keepAcrossPages: slot.keepAcrossPages
                // Closed from outside (the page it came from left): its
                // caller hears no answer.
                onClosed: host.service.dismiss(slot.dialogId)
                // The keyboard is asked for as the dialog is made, while its
                // layer may not be open yet: one over another dialog (the
                // image editor's text prompt) left the keys below it.
                onOpened: if (dialog.isTop) dialog.forceActiveFocus()

            FocusScope {
                id: dialog
                anchors.fill: parent
                readonly property int index: slot.index
                readonly property int dialogId: slot.dialogId
                readonly property int kind: slot.kind
                readonly property string title: slot.title
                readonly property string message: slot.message
                readonly property string cancelLabel: slot.cancelLabel
                readonly property string confirmLabel: slot.confirmLabel
                readonly property bool destructive: slot.destructive
                readonly property color barrierColor: slot.barrierColor
                readonly property int contentSize: slot.contentSize
                readonly property url contentUrl: slot.contentUrl
                readonly property var contentProperties: slot.contentProperties
                readonly property var actions: slot.actions
                readonly property int transitionMs: slot.transitionMs
                readonly property bool fullWindow: slot.fullWindow

                objectName: "appDialog"
                Accessible.role: Accessible.Dialog
                // A caller's content without a title names the dialog itself.
                readonly property string accessibleName: dialog.title !== "" ? dialog.title
                                                         : dialog.message !== "" ? dialog.message
                                                         : fullWindowContent.item ? fullWindowContent.item.Accessible.name
                                                         : loader.item ? loader.item.Accessible.name : ""
                Accessible.name: accessibleName
                Accessible.description: dialog.message
                readonly property var box: CoreViews.dialogSizeConstraints(contentSize, width, height)
                // The card keeps 12 px to the window's sides and 24 px above and below.
                readonly property real cardWidth: Math.min(Math.min(box.maxWidth, 760) + 48, width - 24)
                readonly property real contentWidth: Math.max(0, cardWidth - 48)
                // A dialog on its way out (index -1 once the last one goes) is
                // never the top one: it would take the keyboard back from where
                // its close just put it.
                readonly property bool isTop: index >= 0 && index === host.service.count - 1

                focus: isTop
                onIsTopChanged: if (isTop) forceActiveFocus()
                // Tab and Backtab go round the top dialog's controls (KeyboardFocus).
                readonly property bool keyboardTrap: isTop
                Component.onCompleted: if (isTop) forceActiveFocus()

                Keys.onPressed: event => {
                    if (host.service.handleKey(dialog.dialogId, event.key, event.modifiers))
                        event.accepted = true
                }

                Rectangle {
                    objectName: "dialogBarrier"
                    anchors.fill: parent
                    color: dialog.barrierColor.a > 0 ? dialog.barrierColor : Theme.scrim
                    opacity: 0
                    Component.onCompleted: opacity = 1
                    Behavior on opacity { NumberAnimation { duration: dialog.transitionMs } }

                    // Takes the pointer's hover too: what the scrim covers ends
                    // its hover (a title-bar button's tip goes).
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: host.service.barrierTapped(dialog.dialogId)
                    }
                }

                // A control, so that the dialogs' denser text sizes reach the
                // labels and controls of a caller's content.
                // A full-window dialog: the content covers the window over the barrier.
                Loader {
                    id: fullWindowContent
                    objectName: "dialogFullWindowContent"
                    anchors.fill: parent
                    focus: dialog.fullWindow
                    active: dialog.fullWindow && String(dialog.contentUrl) !== ""
                    Component.onCompleted: if (active) setSource(dialog.contentUrl, dialog.contentProperties || {})
                    onStatusChanged: if (status === Loader.Error) host.service.contentFailed(dialog.dialogId)
                    onLoaded: {
                        if (item.hasOwnProperty("dialogId"))
                            item.dialogId = dialog.dialogId
                    }
                }

                Control {
                    id: card
                    objectName: "dialogCard"
                    visible: !dialog.fullWindow
                    // A control is a focus scope: the keyboard reaches a
                    // caller's content (a prompt's field) only through it.
                    focus: !dialog.fullWindow
                    width: dialog.cardWidth
                    height: Math.min(column.implicitHeight + 48, host.height - 48)
                    anchors.centerIn: parent
                    padding: 0
                    clip: true
                    font.pixelSize: CoreViews.compactDialogTextSize(14)
                    background: Rectangle {
                        radius: Theme.radiusSheet
                        color: Material.dialogColor
                    }
                    scale: 0.96
                    opacity: 0
                    Component.onCompleted: { scale = 1; opacity = 1 }
                    Behavior on scale { NumberAnimation { duration: dialog.transitionMs; easing.type: Easing.OutCubic } }
                    Behavior on opacity { NumberAnimation { duration: dialog.transitionMs } }

                    // Taps and hover on the card never reach the barrier or the page.
                    MouseArea { anchors.fill: parent; hoverEnabled: true }

                    Column {
                        id: column
                        x: 24
                        y: 24
                        width: dialog.contentWidth
                        spacing: 16

                        Text {
                            textFormat: Text.PlainText
                            objectName: "dialogTitle"
                            visible: text !== ""
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                            width: parent.width
                            text: dialog.title
                            color: Theme.textPrimary
                            font.pixelSize: Theme.fontTitleLarge
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }

                        Text {
                            objectName: "dialogMessage"
                            visible: dialog.kind === DialogService.ConfirmKind
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            width: parent.width
                            text: dialog.message
                            textFormat: Text.PlainText
                            color: Theme.textPrimary
                            opacity: 0.82
                            font.pixelSize: CoreViews.compactDialogTextSize(14)
                            lineHeight: 1.25
                            wrapMode: Text.Wrap
                        }

                        Flickable {
                            id: scroller
                            visible: dialog.kind !== DialogService.ConfirmKind
                            width: parent.width
                            height: Math.min(contentHeight, Math.max(0, dialog.box.maxHeight - 120))
                            contentHeight: loader.content ? loader.content.implicitHeight : 0
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            ScrollBar.vertical: ScrollBar { Accessible.name: dialog.accessibleName }

                            Loader {
                                id: loader
                                readonly property Item content: item as Item
                                objectName: "dialogContent"
                                // The content's own focus (a prompt's field) is
                                // reached through the loader.
                                focus: true
                                width: scroller.width
                                active: dialog.kind !== DialogService.ConfirmKind && !dialog.fullWindow && String(dialog.contentUrl) !== ""
                                Component.onCompleted: if (active) setSource(dialog.contentUrl, dialog.contentProperties || {})
                                onStatusChanged: if (status === Loader.Error) host.service.contentFailed(dialog.dialogId)
                                onLoaded: {
                                    if (item.hasOwnProperty("dialogId"))
                                        item.dialogId = dialog.dialogId
                                    item.width = Qt.binding(() => scroller.width)
                                }
                            }
                        }

                        Row {
                            objectName: "dialogActions"
                            anchors.right: parent.right
                            spacing: 4
                            visible: dialog.kind !== DialogService.CustomKind

                            DialogButton {
                                objectName: "dialogCancel"
                                visible: dialog.kind === DialogService.ConfirmKind
                                compact: host.compact
                                text: dialog.cancelLabel !== "" ? dialog.cancelLabel : I18n.t("common_cancel")
                                neutral: true
                                onClicked: host.service.closeWithFalse(dialog.dialogId)
                            }
                            DialogButton {
                                objectName: "dialogConfirm"
                                visible: dialog.kind === DialogService.ConfirmKind
                                compact: host.compact
                                destructive: dialog.destructive
                                text: dialog.confirmLabel !== "" ? dialog.confirmLabel : I18n.t("common_confirm")
                                onClicked: host.service.closeWithTrue(dialog.dialogId)
                            }
                            Repeater {
                                model: dialog.kind === DialogService.SizedKind ? dialog.actions : []
                                delegate: DialogButton {
                                    required property var modelData
                                    required property int index
                                    objectName: "dialogAction_" + index
                                    compact: host.compact
                                    destructive: !!modelData.destructive
                                    neutral: !!modelData.neutral
                                    text: modelData.text || ""
                                    onClicked: host.service.close(dialog.dialogId, modelData.value)
                                }
                            }
                        }
                    }
                }
            }
            }
        }
    }
}
