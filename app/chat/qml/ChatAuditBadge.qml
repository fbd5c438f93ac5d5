import QtQuick
import Nolu

// The badge of a message the audit kept.
Rectangle {
    width: auditText.implicitWidth + 10
    height: auditText.implicitHeight + 2
    radius: height / 2
    color: Theme.infoSurface
    Accessible.role: Accessible.Button
    Accessible.name: I18n.t("chat_message_audit_view_label")
    Text { id: auditText; anchors.centerIn: parent; text: I18n.t("chat_message_audit_badge"); font.pixelSize: 10; font.weight: Font.DemiBold; color: Theme.infoText; textFormat: Text.PlainText }
}
