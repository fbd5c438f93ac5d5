pragma Singleton

import QtQml
import Nolu

// Text lookup for QML: I18n.t("key"), I18n.plural("key", count). Both read
// the backend's revision, so every binding that calls them depends on the
// locale and the tables and is evaluated again when either changes.
QtObject {
    readonly property string localeTag: I18nBackend.localeTag

    function t(key) {
        return I18nBackend.revision >= 0 ? I18nBackend.text(key) : key;
    }

    // The text for a count in the form the language gives it:
    // I18n.plural("group_info_member_count", n).arg(n).
    function plural(key, count) {
        return I18nBackend.revision >= 0 ? I18nBackend.pluralText(key, count) : key;
    }
}
