import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// One friend or agent of the invite sheet: a check box, avatar, name and
// subtitle. A click or Space ticks it.
Rectangle {
    id: row
    objectName: "inviteCandidateRow"

    required property int index
    required property string candidateId
    required property bool isAgent
    required property string title
    required property string subtitle
    required property string avatarUrl
    required property bool selected

    property bool current: false
    property bool listFocused: false
    property bool busy: false
    signal toggled()

    function toggle() {
        if (!row.busy)
            row.toggled()
    }

    implicitHeight: 56
    radius: Theme.radiusSmall
    color: hover.hovered && !row.busy ? Theme.surfaceMuted : Theme.transparent
    opacity: row.busy ? 0.6 : 1

    Accessible.role: Accessible.CheckBox
    Accessible.name: row.title
    Accessible.description: row.subtitle
    Accessible.checkable: true
    Accessible.checked: row.selected
    Accessible.onToggleAction: row.toggle()
    Accessible.onPressAction: row.toggle()

    HoverHandler { id: hover }
    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: row.toggle()
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusSmall
        color: Theme.transparent
        border.width: 2
        border.color: Theme.accent
        visible: row.current && row.listFocused
    }

    CheckBox {
        id: box
        objectName: "inviteCandidateCheck"
        indicator: CheckMarkIndicator { control: box }
        anchors.verticalCenter: parent.verticalCenter
        checked: row.selected
        enabled: !row.busy
        focusPolicy: Qt.NoFocus
        Accessible.ignored: true
        onClicked: {
            checked = Qt.binding(() => row.selected)
            row.toggle()
        }
    }

    AppAvatar {
        id: avatar
        anchors.left: box.right
        anchors.verticalCenter: parent.verticalCenter
        size: 40
        name: row.title
        colour: CoreViews.paletteColorFor(row.candidateId)
        imageUrl: row.avatarUrl
        Accessible.ignored: true
    }

    Column {
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingMedium
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: Theme.fontBodyLarge
            Accessible.ignored: true
        }
        Text {
            width: parent.width
            text: row.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            Accessible.ignored: true
        }
    }
}
