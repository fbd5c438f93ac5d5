pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations

// "/local-search": sessions and messages stored on this device. The search
// field is the title; Enter or the button runs the search.
Rectangle {
    id: page
    objectName: "localSearchPage"
    // The page holds the keyboard as it opens: a reader names it by its title.
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("local_search_action")
    property var route: null
    property var controller: route ? route.object("localSearchController") : null
    readonly property real overlayTop: topBar.height
    color: Theme.surface
    // Escape leaves the page, as its back button does (the field passes on
    // an Escape it has no use for).
    Keys.onEscapePressed: Navigator.maybePopRoute(route ? route.routeId : "")

    PageTopBar {
        id: topBar
        width: parent.width
        route: page.route
        z: 2
        AppButton {
            objectName: "localSearchButton"
            flat: true
            font.capitalization: Font.MixedCase
            text: I18n.t("local_search_action")
            Accessible.name: text
            onClicked: page.search()
        }
    }

    function search() {
        if (!controller) return
        controller.text = field.text
        controller.runSearch()
    }

    Item {
        anchors.left: parent.left
        anchors.leftMargin: 48
        anchors.right: parent.right
        anchors.rightMargin: 96
        height: topBar.height
        z: 3
        TintedSvgIcon {
            id: searchIcon
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            asset: "assets/icons/search.svg"
            color: Theme.textHint
        }
        TextField {
            id: field
            objectName: "localSearchField"
            anchors.left: searchIcon.right
            anchors.leftMargin: Theme.spacingXSmall
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: page.controller ? page.controller.text : ""
            placeholderText: I18n.t("local_search_hint")
            Accessible.name: I18n.t("local_search_hint")
            background: null
            font.pixelSize: Theme.fontBodyLarge
            color: Theme.textPrimary
            selectByMouse: true
            inputMethodHints: Qt.ImhNoPredictiveText
            onAccepted: page.search()
        }
    }

    BusyIndicator {
        objectName: "localSearchLoading"
        anchors.centerIn: body
        visible: page.controller !== null && page.controller.loading
        running: visible
        Accessible.name: I18n.t("common_loading")
    }

    Text {
        objectName: "localSearchMessage"
        anchors.centerIn: body
        width: Math.min(implicitWidth, body.width - 2 * Theme.pagePadding)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: page.controller !== null && !page.controller.loading
                 && (!page.controller.hasResult || page.controller.resultEmpty)
        text: page.controller && page.controller.hasResult ? I18n.t("local_search_no_results")
                                                            : I18n.t("local_search_start_hint")
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodyLarge
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ListView {
        id: body
        objectName: "localSearchResults"
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        visible: page.controller !== null && !page.controller.loading && page.controller.hasResult
                 && !page.controller.resultEmpty
        model: page.controller ? page.controller.model : null
        keyNavigationEnabled: true
        activeFocusOnTab: true
        currentIndex: -1
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("local_search_results")
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
            Accessible.name: I18n.t("local_search_results")
        }

        delegate: Item {
            id: slot
            required property int index
            required property string kind
            required property string title
            required property string subtitle
            required property string sessionId
            required property bool isGroup
            required property color avatarColor
            required property string sender
            required property string senderAvatarUrl
            required property color senderColor
            readonly property bool isHeader: kind === "sessionHeader" || kind === "messageHeader"
            // A message is its sender's: their name and picture, and the
            // conversation it is in beside the name.
            readonly property bool bySender: kind === "message" && sender !== ""
            readonly property string heading: bySender && sender !== title ? sender + " \u00b7 " + title
                                            : bySender ? sender : title
            width: ListView.view.width
            height: isHeader ? header.implicitHeight : row.height

            Text {
                id: header
                visible: slot.isHeader
                width: slot.width
                text: slot.title
                textFormat: Text.PlainText
                leftPadding: Theme.pagePadding
                topPadding: Theme.spacingMedium
                bottomPadding: Theme.spacingXSmall
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
                Accessible.ignored: !slot.isHeader
            }
            ItemDelegate {
                id: row
                visible: !slot.isHeader
                enabled: !slot.isHeader
                width: slot.width
                height: slot.kind === "message" ? 72 : 64
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.ListItem
                Accessible.name: slot.heading + (slot.subtitle !== "" ? ", " + slot.subtitle : "")
                Accessible.ignored: slot.isHeader
                onClicked: page.controller.openAt(slot.index)
                Keys.onReturnPressed: page.controller.openAt(slot.index)
                background: Rectangle { color: row.down || row.hovered || row.visualFocus ? Theme.surfaceMuted : Theme.surface }
                contentItem: Item {}
                Item {
                    anchors.fill: parent
                    anchors.leftMargin: row.leftPadding
                    anchors.rightMargin: row.rightPadding
                    AbstractButton {
                        id: avatarButton
                        anchors.left: parent.left
                        anchors.leftMargin: Theme.pagePadding - row.leftPadding
                        anchors.verticalCenter: parent.verticalCenter
                        width: 44
                        height: 44
                        focusPolicy: Qt.NoFocus
                        Accessible.name: slot.bySender ? slot.sender : slot.title
                        onClicked: page.controller.openAvatarAt(slot.index)
                        contentItem: AppAvatar {
                            size: 44
                            isGroup: slot.isGroup && !slot.bySender
                            name: slot.bySender ? slot.sender : slot.title
                            colour: slot.bySender ? slot.senderColor : slot.avatarColor
                            imageUrl: slot.bySender ? slot.senderAvatarUrl : ""
                        }
                        background: null
                    }
                    Column {
                        anchors.left: avatarButton.right
                        anchors.leftMargin: Theme.spacingMedium
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            objectName: "localSearchRowHeading"
                            width: parent.width
                            text: slot.heading
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.textPrimary
                            font.pixelSize: Theme.fontBodyLarge
                            font.weight: Font.DemiBold
                        }
                        // The text as the conversation list previews it, its
                        // keywords marked; plain text, never rich.
                        TextEdit {
                            id: subtitleText
                            objectName: "localSearchRowText"
                            width: parent.width
                            height: Math.min(contentHeight, (slot.kind === "message" ? 2 : 1) * fontMetrics.lineSpacing)
                            clip: true
                            visible: slot.subtitle !== ""
                            text: slot.subtitle
                            textFormat: TextEdit.PlainText
                            wrapMode: slot.kind === "message" ? TextEdit.Wrap : TextEdit.NoWrap
                            readOnly: true
                            selectByMouse: false
                            activeFocusOnPress: false
                            activeFocusOnTab: false
                            color: Theme.textSecondary
                            font.pixelSize: Theme.fontBodyMedium
                            Accessible.ignored: true
                            FontMetrics {
                                id: fontMetrics
                                font: subtitleText.font
                            }
                            SearchMatchHighlighter {
                                objectName: "localSearchMatches"
                                document: subtitleText.textDocument
                                keywords: page.controller ? page.controller.keywords : []
                                color: Theme.accent
                            }
                        }
                    }
                }
            }
        }
    }
}
