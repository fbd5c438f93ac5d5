pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Settings

// The language picker: the 11 languages, each by its own name with the
// English name below (once only where the two are one word: "中文"), the
// current one checked. Choosing one closes the
// sheet and reports its tag.
SettingsSheet {
    id: sheet
    objectName: "languagePickerSheet"
    title: I18n.t("settings_language")
    heightFactor: 0.7
    // [{tag, nativeName, label, checked}]
    property var languages: []
    signal languageChosen(string tag)

    Repeater {
        model: sheet.languages
        delegate: SheetOption {
            required property var modelData
            objectName: "language_" + modelData.tag
            text: modelData.nativeName
            subtitle: modelData.label !== modelData.nativeName ? modelData.label : ""
            checked: modelData.checked
            onChosen: {
                sheet.close()
                sheet.languageChosen(modelData.tag)
            }
        }
    }
}
