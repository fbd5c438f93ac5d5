import QtQuick
import Nolu.Media

// A message's audio clip: the inline player.
AudioMessageCard {
    property var block: ({})
    src: block.src || ""
    title: block.title || ""
}
