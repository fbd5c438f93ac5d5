pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Nolu
import Nolu.Shell
import Nolu.System

// The system tab: its title, a bar of three tabs (connector status, desktop
// settings, AI providers) and the chosen tab's panel.
Rectangle {
    id: page
    objectName: "systemTabPage"
    readonly property real overlayTop: titleBar.height + tabs.height
    property alias currentTabIndex: tabs.currentIndex
    // The tab bar is one Tab stop.
    KeyboardTabRow {
        tabs: tabs
        current: tabs.currentIndex
    }
    color: Theme.pageBackground

    Rectangle {
        id: titleBar
        width: parent.width
        height: Theme.appBarHeight
        color: Theme.surface
        z: 2
        Text {
            anchors.left: parent.left
            anchors.leftMargin: Theme.pagePadding
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("system_settings_title")
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 18
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    TabBar {
        id: tabs
        objectName: "systemTabBar"
        anchors.top: titleBar.bottom
        width: parent.width
        currentIndex: 0
        Accessible.name: I18n.t("system_settings_title")
        background: Rectangle {
            color: Theme.surface
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
        }
        Repeater {
            model: ["system_tab_status", "system_tab_settings", "system_tab_providers"]
            // As the home rail's tabs: Return, Enter and Space open the tab
            // holding the keyboard, Left and Right move the keyboard to the
            // next tab without opening it (the style's list moved from the
            // open tab, not the focused one, and opened the tab it reached),
            // and the accent ring marks the tab reached from the keyboard.
            delegate: TabButton {
                id: tab
                required property string modelData
                required property int index
                objectName: "systemTab_" + index
                text: I18n.t(modelData)
                Accessible.name: text
                Accessible.selectable: true
                Accessible.selected: checked
                Keys.onReturnPressed: event => tab.keyOpen(event)
                Keys.onEnterPressed: event => tab.keyOpen(event)
                function keyOpen(event: KeyEvent) {
                    if ((event.modifiers & ~Qt.KeypadModifier) !== 0) {
                        event.accepted = false
                        return
                    }
                    tabs.setCurrentIndex(tab.index)
                }
                FocusRing {
                    anchors.margins: 2
                    focused: tab.activeFocus
                }
                // The style's mark drawn by the app (the software renderer
                // drew the style's at the window's corner).
                background: AppRipple {
                    implicitHeight: tab.Material.touchTarget
                    clip: true
                    pressed: tab.pressed
                    anchor: tab
                    active: tab.enabled && (tab.down || tab.visualFocus || tab.hovered)
                    color: tab.Material.rippleColor
                }
            }
        }
    }

    StackLayout {
        anchors.top: tabs.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        currentIndex: tabs.currentIndex

        ConnectorStatusTab { }
        DesktopSettingsPanel { }
        GatewayRelayPage { active: tabs.currentIndex === 2 }
    }
}
