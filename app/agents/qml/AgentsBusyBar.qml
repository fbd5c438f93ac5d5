import QtQuick
import Nolu

// The thin bar under the agents tab's title while it loads or saves: a
// stripe running along it.
Rectangle {
    id: bar
    objectName: "agentsProgress"
    property bool saving: false
    height: 3
    color: Theme.accentSurface
    clip: true
    Accessible.role: Accessible.ProgressBar
    Accessible.name: I18n.t(saving ? "a11y_agents_saving" : "a11y_agents_loading")
    Rectangle {
        width: bar.width / 3
        height: bar.height
        color: Theme.accent
        NumberAnimation on x {
            from: -bar.width / 3
            to: bar.width
            duration: 1100
            loops: Animation.Infinite
        }
    }
}
