import QtQuick
import Nolu
import Nolu.Chat

// The tint of a selected row (or of the one the message menu acts on) and
// the ring of the keyboard's current one (the list's focus stands on it, or
// on a link inside it), in one. Made the first time its row is either, then
// kept for the row's next messages.
Rectangle {
    required property ChatMessageRow host
    // The ring, as every focus ring, only while the keyboard is in use.
    readonly property bool ringed: host.current && KeyboardFocus.ringsShown
    objectName: "chatRowFocusRing"
    anchors.fill: parent
    visible: host.kind === "bubble" && (host.selected || host.marked || ringed)
    color: host.selected || host.marked ? Qt.alpha(Theme.accent, 0.08) : Theme.transparent
    border.width: ringed ? 2 : 0
    border.color: Theme.accent
    radius: 12
}
