import QtQuick
import Nolu
import Nolu.AuditSkills

// The eggs pond list's head: what it shows (popular eggs or the results of
// a search) and, when that is empty, a card saying so.
Item {
    id: header
    readonly property var view: ListView.view
    readonly property EggsPondController controller: view ? view.controller : null
    readonly property bool searching: controller !== null && controller.searching
    width: view ? view.width : 0
    height: heading.implicitHeight + 8 + (empty.visible ? empty.height + 8 : 0)
    Text {
        id: heading
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        text: header.searching ? I18n.t("eggs_pond_results").arg(header.controller.query) : I18n.t("eggs_pond_hot")
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 16
        font.weight: Font.Bold
        color: Theme.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        id: empty
        objectName: "eggsPondEmpty"
        visible: header.controller !== null && header.controller.eggs.length === 0 && !header.controller.loading
        y: heading.implicitHeight + 8
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        height: 72
        radius: 12
        color: Theme.surfaceMuted
        Text {
            anchors.centerIn: parent
            text: I18n.t(header.searching ? "eggs_pond_empty_result" : "eggs_pond_empty_hot")
            textFormat: Text.PlainText
            opacity: 0.7
            color: Theme.textPrimary
        }
    }
}
