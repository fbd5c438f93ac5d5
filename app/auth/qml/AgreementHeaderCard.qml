import QtQuick
import QtQuick.Controls.Material
import Nolu

// The tinted heading card of an agreement page.
Rectangle {
    id: card
    property string titleKey
    property string subtitleKey
    implicitHeight: body.implicitHeight + 32
    radius: Theme.radiusXLarge
    color: Theme.accentSurface
    Column {
        id: body
        x: 16
        y: 16
        width: card.width - 32
        spacing: 6
        Label { textFormat: Text.PlainText; width: parent.width; text: I18n.t(card.titleKey); font.pixelSize: Theme.fontSection; font.weight: Font.Bold; color: Theme.textPrimary; wrapMode: Text.Wrap }
        Label { textFormat: Text.PlainText; width: parent.width; text: I18n.t(card.subtitleKey); font.pixelSize: Theme.fontBodyLarge; color: Theme.textSecondary; wrapMode: Text.Wrap }
    }
}
