import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// The language chip: the current interface language; a tap opens the list
// of languages, which applies the choice at once.
Rectangle {
    id: chip
    property bool compact: false
    // Re-read when the locale changes.
    readonly property string languageName: I18n.localeTag.length >= 0 ? SignInViews.languageDisplayName() : ""

    implicitWidth: row.implicitWidth + (compact ? 16 : 24)
    implicitHeight: compact ? 28 : 32
    radius: height / 2
    color: Theme.surface
    border.color: Theme.borderStrong

    // A button to keyboards and screen readers.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: I18n.t("a11y_language_chip").arg(chip.languageName)
    Accessible.focusable: true
    Accessible.onPressAction: chip.openMenu()
    Keys.onSpacePressed: chip.openMenu()
    Keys.onReturnPressed: chip.openMenu()
    Keys.onEnterPressed: chip.openMenu()
    FocusRing { radius: chip.radius + 2 }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        TintedSvgIcon { asset: "assets/icons/globe.svg"; color: Theme.textSecondary; width: chip.compact ? 14 : 16; height: width; anchors.verticalCenter: parent.verticalCenter }
        Label {
            Accessible.ignored: true
            textFormat: Text.PlainText
            objectName: "languageChipName"
            text: chip.languageName
            font.pixelSize: chip.compact ? Theme.fontBodySmall : Theme.fontBodyMedium
            color: Theme.textPrimary
            anchors.verticalCenter: parent.verticalCenter
        }
        DropDownMark { Accessible.ignored: true; anchors.verticalCenter: parent.verticalCenter }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.openMenu()
    }

    // The menu (and with it the Controls' menu types) is made the first time
    // it opens.
    property var menu: null
    function openMenu() {
        if (!chip.menu)
            chip.menu = Qt.createComponent("LanguageMenu.qml").createObject(chip, { y: chip.height + 4 })
        chip.menu.open()
    }
}
