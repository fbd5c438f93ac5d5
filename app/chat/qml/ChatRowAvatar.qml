import QtQuick
import Nolu.Chat

// A row's sender avatar: 32 px, 4 px in from the row's side (plus the
// list's margin), at the top of its 44 x 44 touch area, which overhangs it
// by 6 px. Another sender's avatar opens their profile; a long press or a
// right click mentions the sender.
ChatSenderAvatar {
    required property ChatMessageRow host
    x: host.own ? host.width - host.avatarInset - 32 - 6 : host.avatarInset - 6 + host.selectInset
    y: 4
    avatarUrl: host.avatarUrl
    name: host.senderName ? host.senderName : host.senderId
    colourKey: host.avatarSeed
    hasTapAction: !host.own && !host.selecting && host.ctrl !== null
    hasSecondAction: !host.selecting && host.ctrl !== null
    onTapped: if (host.ctrl) host.ctrl.actions.openSenderProfile(host.avatarUrl, host.senderId, host.senderName, host.senderType)
    onSecondTriggered: host.mentionRequested(host.own, host.senderId, host.senderName, host.senderType)
}
