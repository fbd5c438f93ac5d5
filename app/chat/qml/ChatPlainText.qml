import QtQuick
import Nolu.Markdown

// A bubble's text where it shows no markdown (a settled stream, a plain
// fallback): selectable and copied as it stands. The bubble that loads it
// binds its chat's services and the text.
ChatSelectableContent {
    objectName: "chatPlainText"
    services: null
}
