pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// The agents that took part in the turn: a card each, a tap (or Return)
// shows that agent's recording.
ListView {
    id: selector
    objectName: "auditTargetSelector"
    property var pageState: null
    model: pageState ? pageState.targets : []
    clip: true
    spacing: Theme.spacingSmall
    topMargin: Theme.pagePadding
    bottomMargin: Theme.pagePadding
    keyNavigationEnabled: true
    activeFocusOnTab: true
    Accessible.role: Accessible.List
    Accessible.name: I18n.t("chat_audit_detail_target_selector_hint")
    function choose(i) {
        if (pageState && i >= 0 && i < count) pageState.selectTarget(pageState.targets[i].agentId)
    }
    Keys.onReturnPressed: choose(currentIndex)
    Keys.onEnterPressed: choose(currentIndex)
    Keys.onSpacePressed: choose(currentIndex)
    header: Qt.createComponent("AuditTargetSelectorHint.qml")
    delegate: Rectangle {
        id: card
        required property var modelData
        required property int index
        objectName: "auditTarget_" + modelData.agentId
        x: Theme.pagePadding
        width: selector.width - 2 * Theme.pagePadding
        height: Math.max(64, texts.implicitHeight + 2 * Theme.spacingMedium)
        radius: Theme.radiusCard
        color: hover.hovered ? Theme.surfaceMuted : Theme.surface
        border.width: 1
        border.color: Theme.border
        Accessible.role: Accessible.Button
        Accessible.name: modelData.title + ", " + modelData.subtitle
        Accessible.onPressAction: selector.choose(card.index)
        FocusRing { focused: card.ListView.isCurrentItem && selector.activeFocus; radius: card.radius }
        Column {
            id: texts
            anchors.left: parent.left
            anchors.right: chevron.left
            anchors.margins: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                text: card.modelData.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                text: card.modelData.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
            }
        }
        TintedSvgIcon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            asset: "assets/icons/chevron_right.svg"
            color: Theme.textHint
        }
        HoverHandler { id: hover }
        TapHandler { onTapped: selector.choose(card.index) }
    }
}
