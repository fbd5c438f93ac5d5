import QtQuick
import Nolu.Chat

// The badges on a bubble's edge, over the bubble it fills: the lock of a
// message only some members see (its tooltip names who), the audit mark.
Item {
    id: badges
    required property ChatMessageRow host
    readonly property bool visibleToRestricted: host.visibleToRestricted
    readonly property string visibleToText: host.visibleToText
    readonly property bool auditBadge: host.auditBadge
    anchors.fill: parent

    ChatVisibleToBadge {
        objectName: "chatVisibleToBadge"
        visible: badges.visibleToRestricted
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 4
        anchors.rightMargin: 6
        text: badges.visibleToText
    }
    ChatAuditBadge {
        objectName: "chatAuditBadge"
        visible: badges.auditBadge
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.bottomMargin: -6
        onActivated: if (badges.host.ctrl) badges.host.ctrl.actions.openAudit(badges.host.msgId)
    }
}
