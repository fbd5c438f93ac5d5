import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Shell

// The window's root: the start-up screen while the bootstrap runs or after it
// failed, then the application for good.
ApplicationWindow {
    id: window
    title: "Nolu"
    width: 1280
    height: 720
    visible: false

    // The style's own parts (menus, fields, popups) follow the shown theme.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.accent
    Material.primary: Theme.accent

    // Ends the program, as desktop programs do (closing may only hide it
    // in the tray), from every page and dialog.
    Shortcut {
        sequences: ["Ctrl+Q"]
        context: Qt.ApplicationShortcut
        onActivated: AppRoot.quit()
    }

    // Unsaved work on the page shown asks before the window goes; it closes
    // once the user let that work go.
    onClosing: close => {
        if (AppRoot.holdClose()) close.accepted = false
    }
    Connections {
        target: AppRoot
        function onCloseReleased() { window.close() }
    }

    // Each view compiles when it is first needed: a start whose bootstrap
    // ended before the window existed never compiles the start-up screen.
    Loader {
        id: content
        objectName: "rootContent"
        anchors.fill: parent
        source: AppRoot.ready ? "RootApp.qml" : "StartupScreen.qml"
    }

    // A theme switch fades from a picture of the old colours, over the
    // pages and their popups.
    ThemeSwitchCover {
        id: themeCover
        objectName: "themeSwitchCover"
        parent: Overlay.overlay
        anchors.fill: parent
        z: 1000000
        visible: covering
        onPictureTaken: fade.restart()
        NumberAnimation {
            id: fade
            target: themeCover
            property: "opacity"
            from: 1
            to: 0
            duration: 200
            onFinished: themeCover.release()
        }
    }
}
