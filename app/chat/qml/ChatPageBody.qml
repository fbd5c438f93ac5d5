import QtQuick
import Nolu.Chat

// The composer's place at the bottom of the chat page.
Item {
    id: body
    property ChatCtrl ctrl
    implicitHeight: 0
}
