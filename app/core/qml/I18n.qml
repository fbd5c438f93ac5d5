pragma Singleton

import QtQml
import Nolu

// Text lookup for QML: I18n.t("key"). t() reads the backend's revision, so
// every binding that calls it depends on the locale and the tables and is
// evaluated again when either changes.
QtObject {
    readonly property string localeTag: I18nBackend.localeTag

    function t(key) {
        return I18nBackend.revision >= 0 ? I18nBackend.text(key) : key;
    }
}
