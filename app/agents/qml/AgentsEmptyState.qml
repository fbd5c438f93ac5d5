import QtQuick
import Nolu
import Nolu.Conversations

// The agents tab with nothing to list: what agents are for and the quick
// set-up; pulled down, it reloads too.
Flickable {
    id: emptyView
    property var controller: null
    objectName: "agentsEmpty"
    contentHeight: height
    boundsBehavior: Flickable.DragOverBounds
    onDragEnded: if (contentY < -64 && emptyView.controller) emptyView.controller.refresh()

    Column {
        width: emptyView.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingMedium

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: Theme.accentSurface
            TintedSvgIcon {
                anchors.centerIn: parent
                width: 36
                height: 36
                asset: "assets/icons/nav_ai.svg"
                color: Theme.accent
            }
        }
        Text {
            objectName: "agentsEmptyTitle"
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width - 2 * Theme.pagePadding
            x: Theme.pagePadding
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: I18n.t("ai_agents_empty")
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleMedium
            font.weight: Font.DemiBold
        }
        Text {
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width - 2 * Theme.pagePadding
            x: Theme.pagePadding
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: I18n.t("ai_agents_empty_hint")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
        }
        AgentQuickAccessButton {
            anchors.horizontalCenter: parent.horizontalCenter
            maxWidth: emptyView.width * 0.66
            onClicked: if (emptyView.controller) emptyView.controller.openQuickSetup()
        }
    }
}
