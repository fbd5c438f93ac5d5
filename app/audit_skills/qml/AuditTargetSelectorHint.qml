import QtQuick
import Nolu

// Above the agents to choose from (the selector list's header, a file of its
// own: a bound inline header cannot be made by a list under Qt 6.4).
Text {
    readonly property var view: ListView.view
    width: view ? view.width : 0
    leftPadding: Theme.pagePadding
    rightPadding: Theme.pagePadding
    bottomPadding: Theme.spacingSmall
    text: I18n.t("chat_audit_detail_target_selector_hint")
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: Theme.textSecondary
    font.pixelSize: Theme.fontBodyMedium
}
