pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu

// "/account-info": the peer of a conversation and the search over the stored
// conversations with them. The controller fills and keeps the fields.
Page {
    id: page
    objectName: "accountInfoPage"

    property var route: null
    readonly property var controller: route ? route.object("accountInfoController") : null
    readonly property real overlayTop: header ? header.height : 0

    background: Rectangle { color: Theme.pageBackground }

    header: ToolBar {
        height: 44
        background: Rectangle {
            color: Theme.surface
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
        }
        ToolButton {
            id: back
            visible: Navigator.canPop
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: "‹"
            font.pixelSize: Theme.fontHeadline
            focusPolicy: Qt.StrongFocus
            Accessible.name: I18n.t("a11y_back")
            ToolTip.visible: hovered
            ToolTip.text: I18n.t("a11y_back")
            onClicked: Navigator.maybePopRoute(page.route.routeId)
        }
        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 2 * back.width - 16)
            elide: Text.ElideRight
            text: page.controller ? page.controller.displayName : ""
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            Layout.alignment: Qt.AlignHCenter
            spacing: 14

            AppAvatar {
                size: 64
                name: page.controller ? page.controller.displayName : ""
                imageUrl: page.controller ? page.controller.avatarUrl : ""
                colour: CoreViews.paletteColorFor(page.controller ? page.controller.peerId : "")
                Accessible.ignored: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "accountInfoName"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: page.controller ? page.controller.displayName : ""
                    font.pixelSize: Theme.fontTitleMedium
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Label {
                    objectName: "accountInfoUsername"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    visible: text.length > 0
                    text: page.controller && page.controller.username.length > 0 ? "@" + page.controller.username : ""
                    font.pixelSize: Theme.fontBodyMedium
                    color: Theme.textMuted
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    visible: text.length > 0
                    text: page.controller ? page.controller.introduction : ""
                    font.pixelSize: Theme.fontBodyMedium
                    color: Theme.textSecondary
                }
            }
            BusyIndicator {
                visible: page.controller !== null && page.controller.loading
                running: visible
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
            }
        }

        TextField {
            id: search
            objectName: "accountInfoHistorySearch"
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            Layout.alignment: Qt.AlignHCenter
            placeholderText: I18n.t("account_info_history_search_hint")
            Accessible.name: I18n.t("account_info_history_search_hint")
            selectByMouse: true
            text: page.controller ? page.controller.searchText : ""
            onTextEdited: if (page.controller) page.controller.searchText = text
            Keys.onEscapePressed: if (page.controller) page.controller.searchText = ""
        }

        ListView {
            id: results
            objectName: "accountInfoHistory"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumWidth: 720
            Layout.alignment: Qt.AlignHCenter
            clip: true
            keyNavigationEnabled: true
            activeFocusOnTab: true
            model: page.controller ? page.controller.historyResults : []
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("account_info_history_search_hint")

            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                width: results.width
                Accessible.name: row.modelData.title
                highlighted: ListView.isCurrentItem
                contentItem: ColumnLayout {
                    spacing: 2
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: row.modelData.title
                        font.pixelSize: Theme.fontBodyLarge
                        color: Theme.textPrimary
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: row.modelData.lastMessage
                        font.pixelSize: Theme.fontBodySmall
                        color: Theme.textMuted
                    }
                }
                onClicked: if (page.controller) page.controller.openResult(row.index)
                Keys.onReturnPressed: if (page.controller) page.controller.openResult(row.index)
            }

            Label {
                objectName: "accountInfoHistoryEmpty"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: results.count === 0 && search.text.trim().length > 0
                text: I18n.t("account_info_history_empty")
                font.pixelSize: Theme.fontBodyMedium
                color: Theme.textMuted
            }
        }
    }
}
