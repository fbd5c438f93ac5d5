import QtQuick
import Nolu
import Nolu.Chat

// Where a website visitor writes from: site, visitor and page on one band.
Rectangle {
    id: banner
    objectName: "visitorBanner"
    property ChatCtrl ctrl
    readonly property string text: ctrl ? ctrl.visitorBannerText : ""
    visible: text !== ""
    implicitHeight: visible ? label.implicitHeight + 2 * Theme.spacingSmall : 0
    color: Theme.accentSurface
    Accessible.role: Accessible.StaticText
    Accessible.name: banner.text

    Text {
        id: label
        anchors.fill: parent
        anchors.leftMargin: Theme.pagePadding
        anchors.rightMargin: Theme.pagePadding
        verticalAlignment: Text.AlignVCenter
        text: banner.text
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Theme.textBody
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
}
