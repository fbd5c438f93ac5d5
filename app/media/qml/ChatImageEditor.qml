pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Nolu
import Nolu.Media

// The image editor over the whole window: the canvas with the picture, the
// tools (crop, pen, arrow, circle, rectangle, text), the colours and the
// size, the upload-original switch, the zoom controls, undo, clear and
// reset crop. Confirm closes with the edited picture; the close button or
// Escape closes without one. Keys: Ctrl+Z undoes, Ctrl+Enter confirms,
// + and - zoom, 0 resets the zoom.
FocusScope {
    id: root
    objectName: "chat_image_editor"
    property int dialogId: -1
    property ImageEditorState editor
    readonly property var toolKeys: ["chat_image_editor_tool_crop", "chat_image_editor_tool_pen",
        "chat_image_editor_tool_arrow", "chat_image_editor_tool_circle", "chat_image_editor_tool_rectangle",
        "chat_image_editor_tool_text"]
    readonly property var toolIcons: ["crop", "pen", "arrow", "circle", "rectangle", "text"]
    readonly property var colourKeys: ["chat_image_editor_colour_red", "chat_image_editor_colour_orange",
        "chat_image_editor_colour_yellow", "chat_image_editor_colour_green", "chat_image_editor_colour_teal",
        "chat_image_editor_colour_blue", "chat_image_editor_colour_indigo", "chat_image_editor_colour_white"]

    focus: true
    // Light controls (check box, slider) on the editor's dark panels.
    Material.theme: Material.Dark
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("chat_image_editor_title")

    function closeWithoutResult() {
        if (root.editor && root.editor.processing)
            return;
        if (root.dialogId >= 0)
            CoreViews.dialogs.dismiss(root.dialogId);
    }
    Connections {
        target: root.editor
        function onFinished() {
            if (root.dialogId >= 0)
                CoreViews.dialogs.close(root.dialogId, true);
        }
    }
    Component.onCompleted: canvas.forceActiveFocus()

    // Return and Enter press the editor's own buttons as Space does (the
    // key went on to the editor, which took it for nothing); with Ctrl the
    // key is the editor's send.
    function keyPress(button: AbstractButton, event: KeyEvent) {
        if ((event.modifiers & ~Qt.KeypadModifier) !== 0) {
            event.accepted = false
            return
        }
        if (event.isAutoRepeat || !button.enabled)
            return
        if (button.checkable)
            button.toggle()
        button.clicked()
    }

    Keys.onPressed: event => {
        if (!root.editor)
            return;
        const ctrl = event.modifiers & Qt.ControlModifier;
        if (event.key === Qt.Key_Escape) {
            root.closeWithoutResult();
        } else if (ctrl && event.key === Qt.Key_Z) {
            root.editor.undo();
        } else if (ctrl && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
            root.editor.submit();
        } else if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) {
            root.editor.zoomBy(0.25);
        } else if (event.key === Qt.Key_Minus) {
            root.editor.zoomBy(-0.25);
        } else if (event.key === Qt.Key_0) {
            root.editor.resetZoom();
        } else {
            return;
        }
        event.accepted = true;
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.mediaBackground
        MouseArea { anchors.fill: parent }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Top bar.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            MediaRoundButton {
                objectName: "chat_image_editor_close"
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                enabled: !!root.editor && !root.editor.processing
                asset: "assets/icons/close.svg"
                tip: I18n.t("chat_image_editor_close")
                onClicked: root.closeWithoutResult()
            }
            Text {
                anchors.centerIn: parent
                text: I18n.t("chat_image_editor_title")
                textFormat: Text.PlainText
                color: Theme.onMedia
                font.pixelSize: Theme.fontTitleMedium
                font.weight: Font.DemiBold
            }
            MediaRoundButton {
                objectName: "chat_image_editor_confirm"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: !!root.editor && !root.editor.processing
                enabled: !!root.editor && root.editor.hasImage
                asset: "assets/icons/check.svg"
                tip: I18n.t("chat_image_editor_confirm")
                onClicked: root.editor.submit()
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                visible: !!root.editor && root.editor.processing
                Accessible.role: Accessible.StaticText
                Accessible.name: I18n.t("chat_image_editor_processing")
                BusyIndicatorRing { width: 36; height: 36; scale: 14 / 36; color: Theme.onMedia; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: I18n.t("chat_image_editor_processing")
                    textFormat: Text.PlainText
                    color: Theme.onMedia
                    font.pixelSize: Theme.fontBodySmall
                }
            }
        }

        // The canvas.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicatorRing {
                anchors.centerIn: parent
                visible: !root.editor || root.editor.loading
                color: Theme.onMedia
            }
            Text {
                objectName: "chat_image_editor_load_error"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                visible: !!root.editor && !root.editor.loading && !root.editor.hasImage
                text: root.editor ? root.editor.loadError : ""
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Qt.alpha(Theme.onMedia, 0.7)
                font.pixelSize: Theme.fontBodyLarge
            }
            ImageEditorCanvas {
                id: canvas
                objectName: "chat_image_editor_canvas"
                anchors.fill: parent
                visible: !!root.editor && root.editor.hasImage
                editor: root.editor
                activeFocusOnTab: true
                Accessible.role: Accessible.Graphic
                Accessible.name: I18n.t("chat_image_editor_canvas")
                // Enter places a text in the middle of the picture.
                Keys.onReturnPressed: event => {
                    if (root.editor && root.editor.tool === 5) {
                        root.editor.onCanvasTapUp(width / 2, height / 2);
                        event.accepted = true;
                    } else {
                        event.accepted = false;
                    }
                }
                FocusRing {}
            }
        }

        // Tools, colours and size.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: panel.implicitHeight + 16
            color: Theme.editorPanel
            Column {
                id: panel
                x: 12
                y: 8
                width: parent.width - 24
                spacing: 8
                Flickable {
                    width: parent.width
                    height: 36
                    contentWidth: tools.implicitWidth
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    Row {
                        id: tools
                        spacing: 8
                        Repeater {
                            model: 6
                            AbstractButton {
                                id: toolButton
                                required property int index
                                objectName: "chat_image_editor_tool_" + root.toolIcons[index]
                                height: 36
                                leftPadding: 10
                                rightPadding: 12
                                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                                enabled: !!root.editor && !root.editor.uploadOriginal
                                checkable: true
                                checked: !!root.editor && root.editor.tool === index
                                focusPolicy: Qt.StrongFocus
                                Keys.onReturnPressed: event => root.keyPress(toolButton, event)
                                Keys.onEnterPressed: event => root.keyPress(toolButton, event)
                                Accessible.role: Accessible.RadioButton
                                // Qt 6.4 gives a Control its type's role once a screen reader runs.
                                Accessible.onRoleChanged: Accessible.role = Accessible.RadioButton
                                Accessible.name: I18n.t(root.toolKeys[index])
                                Accessible.checked: checked
                                background: Rectangle {
                                    radius: 8
                                    color: toolButton.checked ? Theme.editorAccent : Theme.editorTool
                                    opacity: toolButton.enabled ? 1 : 0.5
                                    border.width: toolButton.visualFocus ? 2 : 0
                                    border.color: Theme.onMedia
                                }
                                contentItem: Row {
                                    spacing: 6
                                    TintedSvgIcon { width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter; asset: "assets/icons/" + root.toolIcons[toolButton.index] + ".svg"; color: Theme.onMedia }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: I18n.t(root.toolKeys[toolButton.index])
                                        textFormat: Text.PlainText
                                        color: Theme.onMedia
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                    }
                                }
                                onClicked: root.editor.tool = index
                            }
                        }
                    }
                }
                Flickable {
                    width: parent.width
                    height: 32
                    contentWidth: colours.implicitWidth
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    Row {
                        id: colours
                        spacing: 10
                        y: 2
                        Repeater {
                            model: root.editor ? root.editor.palette : []
                            AbstractButton {
                                id: swatch
                                required property int index
                                required property color modelData
                                objectName: "chat_image_editor_colour_" + index
                                width: 28
                                height: 28
                                enabled: !!root.editor && !root.editor.uploadOriginal
                                focusPolicy: Qt.StrongFocus
                                hoverEnabled: true
                                Keys.onReturnPressed: event => root.keyPress(swatch, event)
                                Keys.onEnterPressed: event => root.keyPress(swatch, event)
                                Accessible.role: Accessible.RadioButton
                                // Qt 6.4 gives a Control its type's role once a screen reader runs.
                                Accessible.onRoleChanged: Accessible.role = Accessible.RadioButton
                                Accessible.name: I18n.t(root.colourKeys[index])
                                ToolTip.visible: hovered || visualFocus
                                ToolTip.text: Accessible.name
                                ToolTip.delay: 500
                                Accessible.checked: !!root.editor && root.editor.colourIndex === index
                                background: Rectangle {
                                    radius: 14
                                    color: swatch.modelData
                                    opacity: swatch.enabled ? 1 : 0.5
                                    border.width: root.editor && root.editor.colourIndex === swatch.index ? 2.5 : 1
                                    border.color: root.editor && root.editor.colourIndex === swatch.index ? Theme.editorAccent : Qt.alpha(Theme.onMedia, 0.24)
                                }
                                // The swatch may be the accent colour itself.
                                FocusRing {
                                    contrasting: true
                                    radius: 18
                                }
                                onClicked: root.editor.colourIndex = index
                            }
                        }
                    }
                }
                RowLayout {
                    width: parent.width
                    spacing: 8
                    Text {
                        text: root.editor && root.editor.sizeIsText ? I18n.t("chat_image_editor_text_size") : I18n.t("chat_image_editor_stroke_width")
                        textFormat: Text.PlainText
                        color: Theme.onMedia
                        font.pixelSize: Theme.fontBodySmall
                    }
                    AppSlider {
                        id: sizeSlider
                        objectName: "chat_image_editor_size"
                        Layout.fillWidth: true
                        enabled: !!root.editor && !root.editor.uploadOriginal
                        from: root.editor ? root.editor.sizeFrom : 1
                        to: root.editor ? root.editor.sizeTo : 16
                        stepSize: 1
                        snapMode: Slider.SnapAlways
                        value: root.editor ? root.editor.sizeValue : 4
                        Accessible.name: root.editor && root.editor.sizeIsText ? I18n.t("chat_image_editor_text_size") : I18n.t("chat_image_editor_stroke_width")
                        onMoved: root.editor.sizeValue = value
                    }
                    Text {
                        Layout.preferredWidth: 24
                        text: root.editor ? Math.round(root.editor.sizeValue) : ""
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignRight
                        color: Theme.onMedia
                        font.pixelSize: Theme.fontBodySmall
                    }
                }
            }
        }

        // The switch, the zoom and the history.
        Rectangle {
            id: actionBar
            Layout.fillWidth: true
            Layout.preferredHeight: actions.implicitHeight + 12
            color: Theme.editorPanel
            readonly property bool wide: width >= 540
            Column {
                id: actions
                x: 12
                width: parent.width - 24
                spacing: 4
                GridLayout {
                    width: parent.width
                    columns: actionBar.wide ? 2 : 1
                    columnSpacing: 8
                    rowSpacing: 0
                    CheckBox {
                        id: original
                        objectName: "chat_image_editor_upload_original"
                        indicator: CheckMarkIndicator { control: original }
                        Layout.fillWidth: true
                        checked: !!root.editor && root.editor.uploadOriginal
                        text: I18n.t("chat_image_editor_upload_original")
                        Accessible.name: text
                        contentItem: Text {
                            leftPadding: original.indicator.width + original.spacing
                            verticalAlignment: Text.AlignVCenter
                            text: original.text
                            textFormat: Text.PlainText
                            color: Theme.onMedia
                            font.pixelSize: Theme.fontBodySmall
                            elide: Text.ElideRight
                        }
                        onToggled: root.editor.uploadOriginal = checked
                    }
                    Flickable {
                        Layout.fillWidth: !actionBar.wide
                        Layout.preferredWidth: controls.implicitWidth
                        Layout.preferredHeight: 40
                        contentWidth: controls.implicitWidth
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        Row {
                            id: controls
                            spacing: 4
                            Rectangle {
                                height: 36
                                width: zoomRow.implicitWidth + 8
                                radius: 18
                                color: Theme.editorTool
                                anchors.verticalCenter: parent.verticalCenter
                                Row {
                                    id: zoomRow
                                    anchors.centerIn: parent
                                    MediaRoundButton {
                                        objectName: "chat_image_editor_zoom_out_button"
                                        width: 32; height: 32; iconSize: 18
                                        enabled: !!root.editor && root.editor.canZoomOut
                                        asset: "assets/icons/zoom_out.svg"
                                        tip: I18n.t("chat_image_editor_zoom_out")
                                        onClicked: root.editor.zoomBy(-0.25)
                                    }
                                    EditorTextButton {
                                        objectName: "chat_image_editor_zoom_reset_button"
                                        label: root.editor ? root.editor.zoomText : "100%"
                                        Accessible.name: I18n.t("chat_image_editor_zoom_reset").arg(label)
                                        onClicked: root.editor.resetZoom()
                                    }
                                    MediaRoundButton {
                                        objectName: "chat_image_editor_zoom_in_button"
                                        width: 32; height: 32; iconSize: 18
                                        enabled: !!root.editor && root.editor.canZoomIn
                                        asset: "assets/icons/zoom_in.svg"
                                        tip: I18n.t("chat_image_editor_zoom_in")
                                        onClicked: root.editor.zoomBy(0.25)
                                    }
                                }
                            }
                            EditorTextButton {
                                objectName: "chat_image_editor_undo"
                                anchors.verticalCenter: parent.verticalCenter
                                enabled: !!root.editor && root.editor.canUndo
                                label: I18n.t("chat_image_editor_undo")
                                onClicked: root.editor.undo()
                            }
                            EditorTextButton {
                                objectName: "chat_image_editor_clear"
                                anchors.verticalCenter: parent.verticalCenter
                                enabled: !!root.editor && root.editor.canClear
                                label: I18n.t("chat_image_editor_clear")
                                onClicked: root.editor.clearAnnotations()
                            }
                            EditorTextButton {
                                objectName: "chat_image_editor_reset_crop"
                                anchors.verticalCenter: parent.verticalCenter
                                enabled: !!root.editor && root.editor.canResetCrop
                                label: I18n.t("chat_image_editor_reset_crop")
                                onClicked: root.editor.resetCrop()
                            }
                        }
                    }
                }
                Text {
                    objectName: "chat_image_editor_hint"
                    width: parent.width
                    visible: text !== ""
                    text: !root.editor ? "" : root.editor.hint === "text" ? I18n.t("chat_image_editor_text_tip")
                                      : root.editor.hint === "crop" ? I18n.t("chat_image_editor_crop_tip") : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Qt.alpha(Theme.onMedia, 0.6)
                    font.pixelSize: 11
                }
            }
        }
    }

    component EditorTextButton: AbstractButton {
        id: textButton
        property string label
        height: 32
        leftPadding: 10
        rightPadding: 10
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Keys.onReturnPressed: event => root.keyPress(textButton, event)
        Keys.onEnterPressed: event => root.keyPress(textButton, event)
        Accessible.role: Accessible.Button
        Accessible.name: label
        // The zoom's reset reads only its percentage: its tip says what it does.
        ToolTip.visible: Accessible.name !== label && (hovered || visualFocus)
        ToolTip.text: Accessible.name
        ToolTip.delay: 500
        background: Rectangle {
            radius: 8
            color: textButton.down ? Theme.editorTool : Theme.transparent
            border.width: textButton.visualFocus ? 2 : 0
            border.color: Theme.onMedia
        }
        contentItem: Text {
            text: textButton.label
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Theme.onMedia
            opacity: textButton.enabled ? 1 : 0.38
            font.pixelSize: Theme.fontBodySmall
            font.weight: Font.DemiBold
        }
    }
}
