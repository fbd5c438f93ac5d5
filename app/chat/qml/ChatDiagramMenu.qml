import QtQuick
import Nolu
import Nolu.Markdown

// The actions of one drawing in a message: copy its source, save it as a PNG
// file, open it over the whole window. Opened by a right click or a long
// press on the drawing, or by the Menu key or Shift+F10 on its button.
AppMenu {
    id: menu
    objectName: "chatDiagramMenu"
    property ChatMarkdownView view: null
    property int diagram: -1

    // Opened by the mouse too, the menu takes the keyboard.
    focus: true
    title: I18n.t("a11y_chat_diagram_menu")

    function openFor(body, index, atItem, x, y) {
        if (!body || index < 0 || index >= body.diagramBlockCount())
            return false
        view = body
        diagram = index
        popup(atItem, x, y)
        return true
    }

    AppMenuItem {
        objectName: "chat_diagram_copy_source"
        text: I18n.t("chat_diagram_copy_source")
        Accessible.name: text
        onTriggered: if (menu.view) menu.view.copyDiagramSource(menu.diagram)
    }
    AppMenuItem {
        objectName: "chat_diagram_save_png"
        text: I18n.t("chat_diagram_save_png")
        Accessible.name: text
        onTriggered: if (menu.view) menu.view.saveDiagramImage(menu.diagram)
    }
    AppMenuItem {
        objectName: "chat_diagram_open_full"
        text: I18n.t("chat_diagram_open_full")
        Accessible.name: text
        onTriggered: if (menu.view) menu.view.viewDiagramImage(menu.diagram)
    }
}
