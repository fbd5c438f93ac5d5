import QtQuick
import QtQuick.Controls
import Nolu.Agents

// The name of the tile under the pointer (a long name is cut on the tile).
ToolTip {
    property AgentTabSlotItem target: null
    parent: target
    visible: target !== null
    delay: 700
    text: target ? target.name : ""
}
