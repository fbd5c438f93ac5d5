import QtQuick
import Nolu
import Nolu.Markdown
import Nolu.RemoteFiles

// "/text-document": a text document the platform handed the program, as a
// page of the root stack. Leaving it (its back button, Escape, the window's
// own ways out) asks first while its changes are unsaved.
Rectangle {
    id: screen
    objectName: "textDocumentScreen"
    property var route: null
    readonly property var routeState: route ? route.object("textDocumentRoute") : null
    readonly property TextDocumentEditorState docState: routeState ? routeState.document as TextDocumentEditorState : null
    color: Theme.pageBackground
    Accessible.role: Accessible.Pane
    Accessible.name: docState ? docState.displayName : ""

    TextDocumentPage {
        id: docPage
        services: screen.routeState ? screen.routeState.markdownViews as MarkdownViewServices : null
        onClosed: Navigator.maybePopRoute(screen.route ? screen.route.routeId : -1)
    }
    // The route arrives after the page is made.
    onDocStateChanged: docPage.openWith(screen.docState)
    Component.onCompleted: docPage.openWith(screen.docState)
}
