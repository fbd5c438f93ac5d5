import QtQuick
import Nolu
import Nolu.Settings

// The multi-language text of a form (the widget's welcome texts): English
// always, further app languages added and removed; fields grow to three
// lines. The owner keeps each reported map.
LocalizedTextFields {
    maxLines: 3
}
