import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Calls
import Nolu.Shell

// The application once the bootstrap succeeded: the root navigator's stack of
// pages, and one layer over every page. The StackView follows the navigator's
// signals; which route is shown, and why, is decided in C++.
Item {
    id: app
    objectName: "rootApp"

    // How the next page enters, from its route entry.
    property string enterKind: "default"
    property int enterDuration: 300

    // The item that had the keyboard under each covered page, given back
    // when the page above it leaves (a list keeps its current row).
    property var returnFocus: []

    // The covered pages kept painted (and disabled) because every route above
    // them is not opaque (the navigator counts them).
    property var heldBelow: []

    function holdsFocus(item) {
        for (let f = app.Window.activeFocusItem; f; f = f.parent)
            if (f === item)
                return true
        return false
    }

    // ---- the wide layout: the pages above home show beside its column ----
    readonly property Item homePage: stack.depth > 0 ? stack.get(0, StackView.DontLoad) : null
    readonly property HomeShell homeShell: app.homePage as HomeShell
    readonly property bool split: homeShell !== null && homeShell.besideTop
    readonly property real detailLeft: split ? homeShell.detailLeft : 0
    function pageLeft(item) {
        if (!item || item === app.homePage)
            return 0
        return app.split ? app.detailLeft : 0
    }
    // A page is opened from the home's column when the last click was in it,
    // or the keyboard was in it as the last key went down.
    function openedFromList() {
        if (!app.split || stack.depth < 2)
            return false
        if (KeyboardFocus.lastInputWasKey())
            return app.holdsFocus(app.homePage)
        const at = KeyboardFocus.lastPressIn(app)
        return at.x >= 0 && at.x < app.detailLeft
    }
    function placePages() {
        for (let i = 1; i < stack.depth; ++i) {
            const item = stack.get(i, StackView.DontLoad)
            if (item && !stack.busy) {
                item.x = app.pageLeft(item)
                // The stack gives its pages its own width when it is resized
                // (it took them for pages of no width of their own); a page
                // beside the list is narrower.
                item.width = Qt.binding(() => stack.width - app.detailLeft)
            }
        }
        if (app.homeShell)
            app.homeShell.detailOpen = app.split && stack.depth > 1
    }
    onSplitChanged: {
        app.placePages()
        app.keepCoveredPages()
    }
    onDetailLeftChanged: app.placePages()

    function showPage(page, operation) {
        const covered = app.returnFocus
        // Opened from the list beside the open page, it takes that page's
        // place (and those under it), as the list's choice.
        const besideList = operation === "push" && app.openedFromList()
        if (operation === "replace")
            covered.length = 0
        else if (besideList)
            covered.length = 1
        else if (stack.depth > 0)
            covered.push(app.Window.activeFocusItem)
        app.returnFocus = covered
        app.enterKind = page.transition
        app.enterDuration = page.durationMs
        if (besideList)
            Navigator.dropBetweenBaseAndTop()
        // Sized by the layout, not by the stack (a page beside the list is
        // narrower than the window); the bottom page fills the window.
        const base = operation === "replace" || stack.depth === 0
        const placed = { width: stack.width - (base ? 0 : app.detailLeft) }
        var item = operation === "replace"
                ? stack.replace(null, page.pageUrl, placed, StackView.ReplaceTransition)
                : besideList
                ? stack.replace(stack.get(1, StackView.DontLoad), page.pageUrl, placed, StackView.ReplaceTransition)
                : stack.push(page.pageUrl, placed, operation === "immediate" ? StackView.Immediate
                                                                              : StackView.PushTransition)
        if (item) {
            item.width = base ? Qt.binding(() => stack.width) : Qt.binding(() => stack.width - app.detailLeft)
            if (app.enterKind === "fade" || operation === "immediate")
                item.x = app.pageLeft(item)
        }
        if (item && item.route !== undefined)
            item.route = page
        app.keepCoveredPages()
        app.placePages()
        app.announcePages()
        // Keys go to the page on top, never to the one it covers or replaces.
        if (item && !app.holdsFocus(item))
            item.forceActiveFocus()
        return item
    }

    // The StackView hides a page once another covers it; a page under routes
    // that are all not opaque is shown again, and takes no input while covered.
    // A page no longer under such a chain is hidden only once no transition
    // runs, so a page sliding in over it never shows an empty window.
    function keepCoveredPages() {
        const top = stack.depth - 1
        const held = []
        const painted = Navigator.depth === stack.depth ? Navigator.paintedBelowTop : 0
        for (let i = top - 1; i >= top - painted; --i) {
            const item = stack.get(i, StackView.DontLoad)
            if (item) {
                item.visible = true
                item.enabled = false
                held.push(item)
            }
        }
        // Beside the open page the home stays shown and usable (and is
        // hidden as any covered page once the window narrows).
        if (app.split && app.homePage !== stack.currentItem) {
            app.homePage.visible = true
            app.homePage.enabled = true
            if (held.indexOf(app.homePage) < 0)
                held.push(app.homePage)
        }
        for (const item of app.heldBelow) {
            if (!item || held.indexOf(item) >= 0)
                continue
            item.enabled = true
            if (item !== stack.currentItem && !stack.busy)
                item.visible = false
            else if (item !== stack.currentItem)
                held.push(item)     // hidden when the transition ends
        }
        app.heldBelow = held
    }

    // The overlays (sheets, menus, dialogs, tips) opened from a page close
    // once it is no longer shown.
    function announcePages() {
        const shown = stack.currentItem ? [stack.currentItem] : []
        if (app.split && app.homePage !== stack.currentItem)
            shown.unshift(app.homePage)
        Overlays.showPages(stack, shown)
    }

    StackView {
        id: stack
        objectName: "rootStack"
        anchors.fill: parent
        onBusyChanged: if (!busy) {
            app.keepCoveredPages()
            app.placePages()
        }
        // After the stack has sized its pages to its new width.
        onWidthChanged: placeAfterResize.restart()
        Timer {
            id: placeAfterResize
            interval: 0
            onTriggered: app.placePages()
        }

        pushEnter: app.enterKind === "fade" ? fadeIn : slideIn
        replaceEnter: app.enterKind === "fade" ? fadeIn : slideIn
        pushExit: holdStill
        replaceExit: fadeOut
        popExit: slideOut
        popEnter: holdStill
    }

    Transition {
        id: slideIn
        NumberAnimation { property: "x"; from: stack.width; to: app.detailLeft; duration: app.enterDuration; easing.type: Easing.OutCubic }
    }
    Transition {
        id: fadeIn
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: app.enterDuration; easing.type: Easing.OutCubic }
    }
    Transition {
        id: fadeOut
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: app.enterDuration; easing.type: Easing.OutCubic }
    }
    Transition {
        id: slideOut
        NumberAnimation { property: "x"; from: app.detailLeft; to: stack.width; duration: 250; easing.type: Easing.InCubic }
    }
    Transition {
        id: holdStill
        PauseAnimation { duration: app.enterDuration }
    }

    Connections {
        target: Navigator
        function onResetPerformed(page) {
            app.showPage(page, stack.depth === 0 ? "immediate" : "replace")
        }
        function onPushed(page) {
            app.showPage(page, "push")
        }
        function onPopped(page) {
            if (stack.depth <= 1)
                return
            stack.pop()
            app.keepCoveredPages()
            app.placePages()
            app.announcePages()
            const covered = app.returnFocus
            const back = covered.length > 0 ? covered.pop() : null
            app.returnFocus = covered
            if (back && back.visible)
                back.forceActiveFocus()
            else if (stack.currentItem)
                stack.currentItem.forceActiveFocus()
        }
    }

    Component.onCompleted: {
        // Routes put on the stack before this view existed.
        var pages = Navigator.stackPages()
        for (var i = 0; i < pages.length; ++i)
            app.showPage(pages[i], "immediate")
    }

    // The layer over every page. It lets input through outside its elements.
    Binding { target: RootOverlay; property: "windowWidth"; value: app.width }
    Binding { target: RootOverlay; property: "windowHeight"; value: app.height }
    // The current page keeps its navigation (overlayLeft) and its header
    // (overlayTop) clear of the banners.
    readonly property var currentPage: stack.currentItem
    Binding {
        target: RootOverlay
        property: "contentLeft"
        value: app.pageLeft(app.currentPage)
               + (app.currentPage && app.currentPage.overlayLeft !== undefined ? app.currentPage.overlayLeft : 0)
    }
    Binding {
        target: RootOverlay
        property: "contentTop"
        value: app.currentPage && app.currentPage.overlayTop !== undefined ? app.currentPage.overlayTop : 0
    }

    Item {
        id: overlay
        objectName: "rootOverlay"
        anchors.fill: parent
        clip: true

        // The in-app banner sits below the connection banner when both show.
        InAppBannerHost {
            objectName: "inAppBannerHost"
            allowed: RootOverlay.inAppBannerAllowed
            topOffset: RootOverlay.inAppBannerY
            leftOffset: RootOverlay.bannerX
            bannerWidth: RootOverlay.bannerWidth
        }

        // Made (and its file compiled) only while it shows.
        Loader {
            id: connectionBanner
            objectName: "connectionBanner"
            active: RootOverlay.showConnectionBanner
            visible: RootOverlay.showConnectionBanner
            x: RootOverlay.bannerX
            y: RootOverlay.connectionBannerY
            width: RootOverlay.bannerWidth
            source: "ConnectionBanner.qml"
        }
        Binding {
            target: connectionBanner.item
            property: "textKey"
            value: RootOverlay.connectionTextKey
            when: connectionBanner.item !== null
        }
        Connections {
            target: connectionBanner.item
            ignoreUnknownSignals: true
            function onRetry() { RootOverlay.retryConnection() }
        }

        // The call's screens: made with the call subsystem, over the pages
        // and the banners, under the toasts and the app's dialogs.
        Loader {
            objectName: "callLayerHost"
            anchors.fill: parent
            active: RootOverlay.callView !== null
            sourceComponent: CallLayer {
                view: RootOverlay.callView
                overlayPlace: RootOverlay.callLayer === "card" ? "card" : "full"
                cardRect: RootOverlay.callCard
                panelHeight: RootOverlay.callPanelHeight
                barY: RootOverlay.callBarY
                sideMargin: RootOverlay.sideMargin
            }
        }

        ToastHost {
            objectName: "toastHost"
            topInset: RootOverlay.topInset
        }

        // Made (and its file compiled) with the first dialog, then kept: a
        // dialog asked for as the last one closes opens in the same host.
        LatchedLoader {
            objectName: "dialogHost"
            anchors.fill: parent
            z: 900
            when: CoreViews.dialogs.count > 0
            source: "qrc:/Nolu/qml/DialogHost.qml"
        }
    }
}
