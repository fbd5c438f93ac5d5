pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat

// One row of the message list: nothing for a hidden text, a centred pill for
// a system notice, else avatar, sender line, bubble and (own messages) the
// status line with the retry link. What it shows comes from `ctx`.
Item {
    id: row
    property ChatCtrl ctrl
    property var ctx: ({})
    property real textScale: 1.0
    property real listWidth: 400
    property bool current: false
    // Set aside by the list for reuse: hidden whatever its context says (the
    // list hides it, but the row's own binding would show it again).
    property bool pooled: false
    signal expandRequested(string fullText)
    // Right click, long press: the message menu at this point of the row.
    signal menuRequested(string msgId, Item at, real x, real y)
    signal rowClicked()
    // A long press on the sender's avatar: mention them in the composer.
    signal mentionRequested(bool own, string senderId, string senderName, int senderType)

    readonly property bool selecting: ctrl !== null && ctrl.selectionMode
    readonly property bool selectable: kind === "bubble" && ctrl !== null && ctrl.selection.isSelectable(ctx.msgId || "")
    readonly property bool selected: selecting && ctrl.selectedCount >= 0 && ctrl.selection.isSelected(ctx.msgId || "")

    readonly property string kind: ctx.kind || "hidden"
    readonly property bool own: ctx.own === true
    readonly property bool showAvatar: kind === "bubble" && !ctx.continuation && (ctx.senderType === 1 || ctx.senderType === 2)
    readonly property real avatarColumn: kind === "bubble" && (ctx.senderType === 1 || ctx.senderType === 2) ? 48 : 0
    // The row's side margin: the avatar sits 4 px inside the 48 px column.
    readonly property real avatarInset: Theme.spacingSmall + 4

    width: listWidth
    implicitHeight: kind === "hidden" ? 0 : kind === "system" ? notice.height + 8 : bubbleColumn.height + 8
    height: implicitHeight
    visible: kind !== "hidden" && !pooled

    Accessible.role: Accessible.ListItem
    Accessible.name: kind === "bubble" ? (ctx.senderName ? ctx.senderName + ": " : "") + ctx.a11yText + (ctx.timeLabel ? ", " + ctx.timeLabel : "")
                                         + (ctx.statusText ? ", " + ctx.statusText : "")
                   : kind === "system" ? ctx.a11yText : ""
    Accessible.description: kind === "bubble" ? (selecting && selectable ? (selected ? I18n.t("a11y_chat_message_selected") : I18n.t("a11y_chat_message_not_selected")) : (ctx.senderName || "")) : ""

    // The keyboard's current row, and the tint of a selected row.
    Rectangle {
        anchors.fill: parent
        visible: row.kind === "bubble" && (row.selected || row.current)
        color: row.selected ? Theme.accent : Theme.surfaceMuted
        opacity: row.selected ? 0.08 : 0.6
        radius: 12
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }

    // Outside multi-select: the menu. In it: a tap or long press toggles.
    MouseArea {
        id: rowArea
        anchors.fill: parent
        enabled: row.kind === "bubble"
        acceptedButtons: row.selecting ? Qt.LeftButton : Qt.RightButton
        pressAndHoldInterval: 500
        z: row.selecting ? 10 : -1
        onClicked: mouse => {
            if (row.selecting) {
                if (row.selectable) row.ctrl.selection.toggleSelection(row.ctx.msgId)
            } else if (mouse.button === Qt.RightButton) {
                row.menuRequested(row.ctx.msgId, row, mouse.x, mouse.y)
            }
            row.rowClicked()
        }
        onPressAndHold: mouse => {
            if (row.selecting) {
                if (row.selectable) row.ctrl.selection.toggleSelection(row.ctx.msgId)
            } else {
                row.menuRequested(row.ctx.msgId, row, mouse.x, mouse.y)
            }
        }
    }
    // A long touch press on the bubble itself.
    TapHandler {
        enabled: row.kind === "bubble" && !row.selecting
        acceptedDevices: PointerDevice.TouchScreen
        onLongPressed: row.menuRequested(row.ctx.msgId, row, point.position.x, point.position.y)
    }

    // The check circle of multi-select.
    Rectangle {
        objectName: "chatSelectionCheck"
        visible: row.selecting && row.selectable
        z: 11
        width: 20
        height: 20
        radius: 10
        y: bubbleColumn.y - 8 + 16
        x: row.own ? 6 : row.width - width - 6
        color: row.selected ? Theme.accent : Theme.surface
        border.width: row.selected ? 0 : 1.5
        border.color: Theme.accentDisabled
        Behavior on color { ColorAnimation { duration: 120 } }
        Accessible.ignored: true
        TintedSvgIcon {
            anchors.centerIn: parent
            visible: row.selected
            width: 14
            height: 14
            asset: "assets/icons/check.svg"
            color: Theme.onAccent
        }
    }

    // System notice.
    Rectangle {
        id: notice
        visible: row.kind === "system"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 4
        width: Math.min(noticeText.implicitWidth + 24, row.listWidth * 0.82)
        height: noticeText.implicitHeight + 8
        radius: height / 2
        color: Theme.surfaceMuted
        Text {
            id: noticeText
            anchors.centerIn: parent
            width: parent.width - 24
            horizontalAlignment: Text.AlignHCenter
            text: row.kind === "system" ? row.ctx.text : ""
            font.pixelSize: 12 * row.textScale
            font.weight: Font.Medium
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }

    // Avatar: 32 px, 4 px in from the row's side (plus the list's margin),
    // at the top of its 44 x 44 touch area, which overhangs it by 6 px.
    ChatSenderAvatar {
        id: senderAvatar
        visible: row.showAvatar
        x: row.own ? row.width - row.avatarInset - 32 - 6 : row.avatarInset - 6
        y: 4
        avatarUrl: row.showAvatar ? (row.ctx.avatarUrl || "") : ""
        name: row.ctx.senderName ? row.ctx.senderName : (row.ctx.senderId || "")
        colourKey: row.ctx.avatarSeed || ""
        // Another sender's avatar opens their profile; a long press or a
        // right click mentions the sender.
        hasTapAction: !row.own && !row.selecting && row.ctrl !== null
        hasSecondAction: !row.selecting && row.ctrl !== null
        onTapped: if (row.ctrl) row.ctrl.actions.openSenderProfile(row.ctx.avatarUrl || "", row.ctx.senderId || "", row.ctx.senderName || "", row.ctx.senderType || 0)
        onSecondTriggered: row.mentionRequested(row.own, row.ctx.senderId || "", row.ctx.senderName || "", row.ctx.senderType || 0)
    }

    Column {
        id: bubbleColumn
        objectName: "chatRowBubbleColumn"
        visible: row.kind === "bubble"
        y: 4
        x: row.own ? row.width - width - row.avatarColumn - Theme.spacingSmall : row.avatarColumn + Theme.spacingSmall
        width: Math.max(headerLine.implicitWidth, bubble.width, statusLine.implicitWidth)
        spacing: 2

        // Placed by x, not by an anchor that comes and goes: a reused row
        // item keeps the x a dropped anchor left behind.
        Row {
            id: headerLine
            objectName: "chatRowHeaderLine"
            visible: row.ctx.showHeader === true
            layoutDirection: row.own ? Qt.RightToLeft : Qt.LeftToRight
            x: row.own ? parent.width - width : 0
            spacing: 6
            // The name line acts like the avatar: a tap opens another sender's
            // profile, a long press mentions the sender.
            TapHandler {
                enabled: !row.selecting && row.ctrl !== null && (row.ctx.senderType === 1 || row.ctx.senderType === 2)
                onTapped: if (!row.own) row.ctrl.actions.openSenderProfile(row.ctx.avatarUrl || "", row.ctx.senderId || "", row.ctx.senderName || "", row.ctx.senderType || 0)
                onLongPressed: row.mentionRequested(row.own, row.ctx.senderId || "", row.ctx.senderName || "", row.ctx.senderType || 0)
            }
            Text {
                text: row.ctx.senderName || ""
                font.pixelSize: 12 * row.textScale
                font.weight: Font.Medium
                color: row.own ? Theme.accent : CoreViews.paletteColorFor(row.ctx.avatarSeed || "")
                textFormat: Text.PlainText
            }
            Text {
                text: row.ctx.timeLabel || ""
                font.pixelSize: 10 * row.textScale
                color: Theme.textMuted
                anchors.baseline: parent.children[0].baseline
                textFormat: Text.PlainText
            }
        }

        ChatMarkdownMessage {
            id: bubble
            objectName: "chatRowBubble"
            x: row.own ? parent.width - width : 0
            ctrl: row.ctrl
            message: row.ctx
            messageId: row.ctx.msgId || ""
            text: row.ctx.text || ""
            streaming: row.ctx.streaming === true
            own: row.own
            agentSender: row.ctx.senderType === 2
            extra: row.ctx.extra || ({})
            quotedMessageId: row.ctx.quotedMessageId || ""
            quotedText: row.ctx.quotedText || ""
            radiusTopLeft: row.ctx.radiusTopLeft === undefined ? 12 : row.ctx.radiusTopLeft
            radiusTopRight: row.ctx.radiusTopRight === undefined ? 12 : row.ctx.radiusTopRight
            maxWidth: Math.max(120, row.listWidth * 0.8 - row.avatarColumn)
            width: implicitWidth
            height: implicitHeight
            textScale: row.textScale
            onExpandRequested: full => row.expandRequested(full)
            onStreamGrew: if (row.ctrl) row.ctrl.onStreamTextGrew()

            // Restricted visibility: a lock badge whose tooltip names who sees it.
            Rectangle {
                visible: row.ctx.visibleToRestricted === true
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.topMargin: 4
                anchors.rightMargin: 6
                width: 16
                height: 16
                radius: 8
                color: Theme.surfaceMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: row.ctx.visibleToText || ""
                ToolTip.text: row.ctx.visibleToText || ""
                ToolTip.visible: lockTap.containsMouse
                TintedSvgIcon { anchors.centerIn: parent; width: 12; height: 12; asset: "assets/icons/eye_off.svg"; color: Theme.textMuted }
                MouseArea { id: lockTap; anchors.fill: parent; hoverEnabled: true }
            }
            Rectangle {
                visible: row.ctx.auditBadge === true
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.bottomMargin: -6
                width: auditText.implicitWidth + 10
                height: auditText.implicitHeight + 2
                radius: height / 2
                color: Theme.infoSurface
                Accessible.role: Accessible.Button
                Accessible.name: I18n.t("chat_message_audit_view_label")
                Text { id: auditText; anchors.centerIn: parent; text: I18n.t("chat_message_audit_badge"); font.pixelSize: 10; font.weight: Font.DemiBold; color: Theme.infoText; textFormat: Text.PlainText }
            }
        }

        Row {
            id: statusLine
            visible: row.own && row.ctx.statusKind !== undefined && row.ctx.statusKind !== "none"
            anchors.right: parent.right
            spacing: 6
            topPadding: 2
            bottomPadding: 2
            Text {
                objectName: "chatStatusText"
                text: row.ctx.statusText || ""
                font.pixelSize: 11 * row.textScale
                color: row.ctx.statusKind === "error" ? Theme.error : Theme.textMuted
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
            }
            // Made only under a failed message: a control per row costs every
            // time a page of rows scrolls in. By file: a bound inline component
            // cannot be made by a Loader inside a list's delegate.
            Loader {
                id: retryLink
                active: row.ctx.retry === true
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                source: Qt.resolvedUrl("ChatRetryLink.qml")
                onLoaded: (item as ChatRetryLink).textScale = Qt.binding(() => row.textScale)
            }
            Connections {
                target: retryLink.item as ChatRetryLink
                function onClicked() { if (row.ctrl) row.ctrl.actions.retryMessage("", row.ctx.msgId || "") }
            }
        }
    }
}
