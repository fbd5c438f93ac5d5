import QtQuick
import QtQuick.Controls.Material
import Nolu

// The tinted heading card of an agreement page.
Rectangle {
    id: card
    property string titleKey
    property string subtitleKey
    implicitHeight: body.implicitHeight + 32
    radius: 14
    color: "#FFF5F5"
    Column {
        id: body
        x: 16
        y: 16
        width: card.width - 32
        spacing: 6
        Label { width: parent.width; text: I18n.t(card.titleKey); font.pixelSize: 18; font.weight: Font.Bold; color: "#1F2329"; wrapMode: Text.Wrap }
        Label { width: parent.width; text: I18n.t(card.subtitleKey); font.pixelSize: 14; color: "#5A6270"; wrapMode: Text.Wrap }
    }
}
