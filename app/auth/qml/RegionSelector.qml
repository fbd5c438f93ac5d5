import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// The region chip: the region's flag and name; a tap opens the region sheet.
// It only reports the choice; the page's controller acts on it.
Rectangle {
    id: chip
    property int region: 0
    signal chosen(int region)

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 32
    radius: Theme.radiusSheet
    color: Theme.surface
    border.color: Theme.borderStrong

    // A button to keyboards and screen readers.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: I18n.t("a11y_region_chip").arg(I18n.t(SignInViews.regionNameKey(chip.region)))
    Accessible.focusable: true
    Accessible.onPressAction: chip.openSheet()
    Keys.onSpacePressed: chip.openSheet()
    Keys.onReturnPressed: chip.openSheet()
    Keys.onEnterPressed: chip.openSheet()
    FocusRing { radius: chip.radius + 2 }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        RegionIcon { region: chip.region; size: 16; anchors.verticalCenter: parent.verticalCenter }
        Label {
            Accessible.ignored: true
            textFormat: Text.PlainText
            objectName: "regionChipName"
            text: I18n.t(SignInViews.regionNameKey(chip.region))
            font.pixelSize: Theme.fontBodyMedium
            color: Theme.textPrimary
        }
        DropDownMark { Accessible.ignored: true; anchors.verticalCenter: parent.verticalCenter }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.openSheet()
    }

    // The sheet (and with it the Controls' popup types) is made the first
    // time it opens.
    property var sheet: null
    function openSheet() {
        if (!chip.sheet) {
            chip.sheet = Qt.createComponent("RegionSelectSheet.qml").createObject(chip)
            chip.sheet.region = Qt.binding(() => chip.region)
            chip.sheet.chosen.connect(value => chip.chosen(value))
        }
        chip.sheet.open()
    }
}
