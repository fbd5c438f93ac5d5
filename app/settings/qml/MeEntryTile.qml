import QtQuick
import Nolu
import Nolu.Settings

// An entry of the me tab: the icon tile, the title at 14 px and, at the
// end, the given text or a chevron at 40 % of the text colour.
SettingsRow {
    property string titleKey: ""
    property string trailingText: ""
    title: I18n.t(titleKey)
    value: trailingText
    opens: trailingText === ""
}
