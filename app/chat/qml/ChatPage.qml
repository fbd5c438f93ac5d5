import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// The page of "/chat": header, visitor banner, message list and the composer
// over the chat background. Every way back goes through the back guard.
Page {
    id: page
    objectName: "chatPage"
    property var route: null
    readonly property ChatCtrl controller: route ? route.object("chatCtrl") : null
    // Banners over the page stay below its header.
    readonly property real overlayTop: chatHeader.height
    readonly property real textScale: 1.0

    background: Rectangle { color: Theme.pageBackground }

    ChatPageBackGuard {
        id: backGuard
        controller: page.controller
    }

    function goBack() {
        backGuard.back()
    }

    Keys.onEscapePressed: event => {
        page.goBack()
        event.accepted = true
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
        onTitleTapped: if (page.controller) page.controller.scrollToLoadedTop()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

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
            onExpandRequested: full => longViewer.openWith(full)
        }

        ChatPageBody {
            ctrl: page.controller
            Layout.fillWidth: true
        }
    }

    ChatDropZone {
        anchors.fill: parent
        attachments: page.controller ? page.controller.attachments : null
    }

    LongMessageViewer {
        id: longViewer
        parent: page
    }

    Component.onCompleted: messageList.forceActiveFocus()
}
