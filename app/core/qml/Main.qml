import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// The window's root: the start-up screen while the bootstrap runs or after it
// failed, then the application for good.
ApplicationWindow {
    id: window
    title: "Nolu"
    width: 1280
    height: 720
    visible: false

    Material.theme: Material.Light
    Material.accent: "#E63946"
    Material.primary: "#E63946"

    Loader {
        id: content
        objectName: "rootContent"
        anchors.fill: parent
        sourceComponent: AppRoot.ready ? mainApp : startup
    }

    Component {
        id: startup
        StartupScreen {
            objectName: "startupScreen"
            isLoading: AppRoot.loading
            errorText: AppRoot.errorText
            hasError: AppRoot.hasError
            retryEnabled: AppRoot.canRetry
            onRetry: AppRoot.runBootstrap()
        }
    }

    Component {
        id: mainApp
        RootApp {
            objectName: "rootApp"
        }
    }
}
