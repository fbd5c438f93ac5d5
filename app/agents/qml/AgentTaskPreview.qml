import QtQuick
import QtQuick.Controls
import Nolu

// The setup task as selectable monospace text in a box of at most
// `maximumHeight`; a new `scrollKey` starts it at the top again.
Rectangle {
    id: preview
    property string text: ""
    property string scrollKey: ""
    // The scroll area's key (a prefix followed by the type).
    property string scrollName: ""
    property real maximumHeight: 260
    property string accessibleName: ""
    implicitHeight: Math.min(maximumHeight, task.implicitHeight + 2)
    radius: Theme.radiusMedium
    color: Theme.surfaceSunken
    border.color: Theme.outline
    onScrollKeyChanged: scroller.contentY = 0

    Flickable {
        id: scroller
        objectName: preview.scrollName
        property string key: preview.scrollKey
        anchors.fill: parent
        anchors.margins: 1
        contentWidth: width
        contentHeight: task.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: preview.accessibleName }
        TextEdit {
            id: task
            width: scroller.width
            padding: Theme.spacingMedium
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            activeFocusOnTab: true
            wrapMode: TextEdit.WrapAnywhere
            text: preview.text
            color: Theme.textPrimary
            font.family: "monospace"
            font.pixelSize: Theme.fontBodySmall
            Accessible.role: Accessible.EditableText
            Accessible.readOnly: true
            Accessible.name: preview.accessibleName
            Accessible.description: text
            onCursorRectangleChanged: if (activeFocus) {
                if (cursorRectangle.y < scroller.contentY) scroller.contentY = cursorRectangle.y
                else if (cursorRectangle.y + cursorRectangle.height > scroller.contentY + scroller.height)
                    scroller.contentY = cursorRectangle.y + cursorRectangle.height - scroller.height
            }
        }
    }
    FocusRing { focused: task.activeFocus }
}
