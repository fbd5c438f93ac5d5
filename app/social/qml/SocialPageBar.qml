import QtQuick
import Nolu
import Nolu.Conversations

// The top bar of a page shown over the window: back (which leaves it), the
// title and room for actions.
Rectangle {
    id: bar
    property string title: ""
    property int dialogId: -1
    default property alias actions: actionRow.data
    implicitHeight: Theme.appBarHeight
    color: Theme.surface

    TitleBarButton {
        id: back
        objectName: "socialPageBack"
        anchors.left: parent.left
        // As the bar's right edge: the focus ring stays clear of the window's edge.
        anchors.leftMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        iconAsset: "assets/icons/chevron_left.svg"
        label: I18n.t("a11y_back")
        onActivated: CoreViews.dialogs.dismiss(bar.dialogId)
    }
    Text {
        anchors.left: back.right
        anchors.leftMargin: Theme.spacingXSmall
        anchors.right: actionRow.left
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.textPrimary
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingTiny
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
}
