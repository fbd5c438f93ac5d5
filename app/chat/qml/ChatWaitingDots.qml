import QtQuick
import Nolu

// The dots of a reply that has no text yet.
Item {
    objectName: "waitingDots"
    width: pending.width
    height: pending.height
    Accessible.role: Accessible.StaticText
    Accessible.name: I18n.t("chat_waiting_reply")
    TypingDotsIndicator {
        id: pending
        objectName: "stream_pending_indicator"
        color: Qt.alpha(Theme.textPrimary, 0.72)
    }
}
