import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// The language chip's list of interface languages; a choice applies at once.
// The chip makes it when it first opens.
AppMenu {
    id: menu
    objectName: "languageMenu"
    // Screen readers announce the popup by this name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("a11y_language_chip").arg(I18n.localeTag.length >= 0 ? SignInViews.languageDisplayName() : ""))
    // The entries are built when the menu first opens: each language's name
    // needs a font for its own script, which the page should not load before
    // anyone asks for the list.
    property bool entriesBuilt: false
    onAboutToShow: entriesBuilt = true
    Repeater {
        model: menu.entriesBuilt ? SignInViews.languages() : []
        delegate: AppMenuItem {
            required property var modelData
            text: modelData.label
            Accessible.name: text
            checkable: true
            // The mark follows the language, also after a click toggled it.
            readonly property bool current: I18n.localeTag.length >= 0 && modelData.tag === SignInViews.currentLanguageTag()
            checked: current
            onTriggered: {
                SignInViews.chooseLanguage(modelData.tag)
                checked = Qt.binding(() => current)
            }
        }
    }
}
