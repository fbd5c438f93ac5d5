import QtQuick
import QtQuick.Controls.Material
import Nolu

// The app bar of the registration and reset pages: back, title, and the
// region and compact language chips.
ToolBar {
    id: bar
    property string title: ""
    property int region: 0
    property var route: null
    property bool showChips: true
    // The page handles back itself (backRequested) instead of a plain pop.
    property bool customBack: false
    signal regionChosen(int region)
    signal backRequested()

    // The back button's way out, also the page's Escape; nothing where the
    // button does not show.
    function goBack() {
        if (!back.visible)
            return
        if (bar.customBack)
            bar.backRequested()
        else if (bar.route)
            Navigator.maybePopRoute(bar.route.routeId)
    }

    height: 56
    background: Rectangle {
        color: Theme.surface
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    AppToolButton {
        id: back
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.customBack || (Navigator ? Navigator.canPop === true : false)
        focusPolicy: Qt.StrongFocus
        Accessible.name: I18n.t("a11y_back")
        ToolTip.text: Accessible.name
        ToolTip.visible: hovered
        ToolTip.delay: 600
        TintedSvgIcon {
            anchors.centerIn: parent
            width: 22
            height: 22
            asset: "assets/icons/chevron_left.svg"
            color: Theme.textPrimary
        }
        onClicked: bar.goBack()
    }
    Label {
        textFormat: Text.PlainText
        anchors.left: back.right
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    Row {
        visible: bar.showChips
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        // Made (and compiled) only once the flag is on.
        FeatureGate {
            id: regionGate
            flag: "region_select"
            anchors.verticalCenter: parent.verticalCenter
            source: Qt.resolvedUrl("RegionSelector.qml")
        }
        LanguageChip { compact: true; anchors.verticalCenter: parent.verticalCenter }
    }
    Binding { target: regionGate.item; property: "region"; value: bar.region; when: regionGate.item !== null }
    Connections {
        target: regionGate.item
        ignoreUnknownSignals: true
        function onChosen(value) { bar.regionChosen(value) }
    }
}
