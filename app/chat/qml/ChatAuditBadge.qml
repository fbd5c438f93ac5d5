import QtQuick
import Nolu

// The badge of a message the audit kept: a tap (or Space, Return) opens the
// audit of the agent turn it started.
Rectangle {
    id: badge
    signal activated()
    width: auditText.implicitWidth + 10
    height: auditText.implicitHeight + 2
    radius: height / 2
    color: Theme.infoSurface
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: I18n.t("chat_message_audit_view_label")
    Accessible.onPressAction: badge.activated()
    Keys.onSpacePressed: badge.activated()
    Keys.onReturnPressed: badge.activated()
    Keys.onEnterPressed: badge.activated()
    FocusRing { radius: badge.radius }
    Text { id: auditText; anchors.centerIn: parent; text: I18n.t("chat_message_audit_badge"); font.pixelSize: 10; font.weight: Font.DemiBold; color: Theme.infoText; textFormat: Text.PlainText }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: badge.activated() }
}
