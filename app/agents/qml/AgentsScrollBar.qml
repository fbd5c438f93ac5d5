import QtQuick
import QtQuick.Controls
import Nolu

// The agents tab's scroll bar.
ScrollBar {
    objectName: "agentsScrollBar"
    Accessible.name: I18n.t("ai_agents_title")
}
