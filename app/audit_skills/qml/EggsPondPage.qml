pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations
import Nolu.AuditSkills

// The eggs pond tab: the market's popular eggs, a search over it, further
// pages as the list nears its end (or while it does not fill the view).
Rectangle {
    id: page
    objectName: "eggsPondPage"
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("eggs_pond_title")
    property EggsPondController controller: AuditSkillsViews.eggsPond
    readonly property var eggs: controller ? controller.eggs : []
    color: Theme.pageBackground
    Component.onCompleted: if (controller) controller.start()

    // Keeps asking for pages while the end of the list is within 240 px.
    // The list's content starts at originY, which moves off 0 once cards of
    // other heights than the estimate are laid out above the view.
    function fillCheck() {
        if (!controller || controller.loading || controller.loadingMore || !controller.hasMore)
            return
        if (list.originY + list.contentHeight - list.contentY - list.height <= 240)
            controller.loadMore()
    }
    Timer { id: fill; interval: 0; onTriggered: page.fillCheck() }
    Connections {
        target: page.controller
        function onChanged() { fill.restart() }
        function onJumpToStart() { list.positionViewAtBeginning() }
    }

    PageTopBar {
        id: topBar
        width: parent.width
        title: I18n.t("eggs_pond_title")
        z: 2
        TapHandler {
            parent: topBar
            onTapped: scrollToStart.restart()
        }
        TitleBarButton {
            objectName: "eggsPondRefresh"
            iconAsset: "assets/icons/refresh.svg"
            label: I18n.t("common_refresh")
            enabled: page.controller !== null
            busy: page.controller !== null && page.controller.loading
            onActivated: page.controller.refresh()
        }
        Item { width: Theme.spacingXSmall; height: 1 }
    }

    Text {
        objectName: "eggsPondUnavailable"
        visible: page.controller === null
        anchors.centerIn: parent
        text: I18n.t("eggs_pond_not_available")
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodyLarge
    }

    Row {
        id: searchRow
        visible: page.controller !== null
        anchors.top: topBar.bottom
        anchors.topMargin: Theme.spacingSmall
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        height: 40
        spacing: 8
        Rectangle {
            width: parent.width - searchButton.width - parent.spacing
            height: parent.height
            radius: Theme.radiusMedium
            color: Theme.surfaceMuted
            border.width: field.activeFocus ? 1 : 0
            border.color: Theme.accent
            TintedSvgIcon {
                id: searchIcon
                x: Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                asset: "assets/icons/search.svg"
                color: Theme.textHint
            }
            TextField {
                id: field
                objectName: "eggsPondSearchField"
                anchors.left: searchIcon.right
                anchors.leftMargin: Theme.spacingXSmall
                anchors.right: clear.visible ? clear.left : parent.right
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: I18n.t("eggs_pond_search_placeholder")
                Accessible.name: I18n.t("eggs_pond_search_placeholder")
                background: null
                font.pixelSize: Theme.fontBodyLarge
                color: Theme.textPrimary
                selectByMouse: true
                onAccepted: page.submit()
            }
            AppToolButton {
                id: clear
                objectName: "egg_market_clear_search_button"
                visible: field.text.trim() !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 36
                implicitHeight: 36
                focusPolicy: Qt.StrongFocus
                text: I18n.t("common_clear")
                display: AbstractButton.IconOnly
                Accessible.name: text
                ToolTip.visible: hovered
                ToolTip.text: text
                contentItem: Item {
                    TintedSvgIcon {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        asset: "assets/icons/close.svg"
                        color: Theme.textSecondary
                    }
                }
                onClicked: {
                    if (page.controller && page.controller.loading)
                        return
                    field.clear()
                    if (page.controller)
                        page.controller.clearSearch()
                }
            }
        }
        AppButton {
            id: searchButton
            objectName: "eggsPondSearchButton"
            width: Math.max(72, implicitWidth)
            height: 40
            highlighted: true
            text: I18n.t("eggs_pond_search")
            onClicked: page.submit()
        }
    }

    function submit() {
        field.focus = false
        if (controller)
            controller.submitSearch(field.text)
    }

    NumberAnimation {
        id: scrollToStart
        target: list
        property: "contentY"
        to: list.originY
        duration: 260
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1, 1]
    }

    ListView {
        id: list
        objectName: "eggsPondList"
        visible: page.controller !== null
        anchors.top: searchRow.bottom
        anchors.topMargin: Theme.spacingMedium
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 1100)
        clip: true
        spacing: 10
        model: page.eggs
        activeFocusOnTab: false
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: I18n.t(page.controller && page.controller.searching ? "eggs_pond_results" : "eggs_pond_hot")
        onContentYChanged: fill.restart()
        onHeightChanged: fill.restart()
        onDragEnded: if (contentY < originY - 64 && page.controller) page.controller.refresh()
        onMovementStarted: field.focus = false
        // A tap beside the cards (the list's title, the gaps) takes the
        // focus from the search field.
        TapHandler { onTapped: field.focus = false }
        // Header and footer read the page's controller through the list
        // (a bound inline header or footer cannot be made by a list under
        // Qt 6.4).
        readonly property EggsPondController controller: page.controller
        header: Qt.createComponent("EggsPondListHeader.qml")
        footer: Qt.createComponent("EggsPondListFooter.qml")
        delegate: EggCard {
            required property var modelData
            egg: modelData
            onActivated: row => detail.openFor(row, modelData)
            x: Theme.pagePadding
            width: list.width - 2 * Theme.pagePadding
        }
    }

    EggDetailDialog {
        id: detail
        controller: page.controller
        onTargetWanted: (row, egg, candidates) => target.openWith(row, egg, candidates)
    }
    EggInstallTargetDialog {
        id: target
        controller: page.controller
    }
}
