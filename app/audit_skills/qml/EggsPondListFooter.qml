import QtQuick
import Nolu
import Nolu.AuditSkills

// The eggs pond list's foot: a loading line while a page is on its way.
Item {
    id: footer
    readonly property var view: ListView.view
    readonly property EggsPondController controller: view ? view.controller : null
    width: view ? view.width : 0
    height: loadingText.visible ? loadingText.implicitHeight + 32 : 16
    Text {
        id: loadingText
        objectName: "eggsPondLoading"
        visible: footer.controller !== null && (footer.controller.loading || footer.controller.loadingMore)
        anchors.centerIn: parent
        text: I18n.t("eggs_pond_loading")
        textFormat: Text.PlainText
        color: Theme.textSecondary
    }
}
