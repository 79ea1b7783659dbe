import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import OrvelVPN

// A bottom sheet: grab handle, title with optional subtitle and a "Đóng"
// button, the body (scrollable when `scroll` is set) and an optional footer
// note. At most 90 % of the window high; it rises above an on-screen keyboard.
Popup {
    id: sheet
    property string title: ""
    property string subtitle: ""
    property string footer: ""
    property bool dark: Theme.dark
    property bool scroll: true
    default property alias body: bodyItem.data

    parent: T.Overlay.overlay
    modal: true
    // The keyboard stays in the sheet while it is open.
    focus: true
    width: parent ? parent.width : 0
    x: 0
    readonly property real keyboard: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    height: Math.min(content.implicitHeight + 20, (parent ? parent.height : 0) * 0.9)
    y: (parent ? parent.height : 0) - height - keyboard
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    readonly property color fg: dark === Theme.dark ? Theme.textPrimary : Theme.fixed(Theme.TextPrimary, dark)
    readonly property color fg2: dark === Theme.dark ? Theme.textSecondary : Theme.fixed(Theme.TextSecondary, dark)
    readonly property color bg: dark === Theme.dark ? Theme.pageBackground : Theme.fixed(Theme.PageBackground, dark)

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 240; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "y"; to: sheet.parent ? sheet.parent.height : 0; duration: 200; easing.type: Easing.InCubic }
    }
    T.Overlay.modal: Rectangle { color: Theme.scrimSheet }

    background: Item {
        SoftShadow {
            anchors.fill: parent
            radius: 28
            blur: V6Shadow.soft.blur
            offsetY: -V6Shadow.soft.y
            color: sheet.dark === Theme.dark ? Theme.softShadow : Theme.fixed(Theme.SoftShadow, sheet.dark)
        }
        // Round only the top corners: the lower half is covered square.
        Rectangle { anchors.fill: parent; radius: 28; color: sheet.bg }
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 28; color: sheet.bg }
    }

    contentItem: Column {
        id: content
        spacing: 12
        topPadding: 10
        bottomPadding: 20

        // Escape closes it through its close policy; the Back key too.
        Shortcut {
            sequence: "Back"
            enabled: sheet.opened
            onActivated: sheet.close()
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 44
            height: 5
            radius: 2.5
            color: sheet.dark === Theme.dark ? Theme.segmentTrack : Theme.fixed(Theme.SegmentTrack, sheet.dark)
        }
        Item {
            width: parent.width
            height: Math.max(titles.implicitHeight, close.implicitHeight)
            Column {
                id: titles
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.right: close.left
                anchors.rightMargin: 12
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: sheet.title
                    color: sheet.fg
                    font: V6Type.ui(800, 20)
                    wrapMode: Text.WordWrap
                }
                V6Text {
                    width: parent.width
                    visible: sheet.subtitle !== ""
                    textStyle: "sub"
                    text: sheet.subtitle
                    color: sheet.fg2
                    wrapMode: Text.WordWrap
                }
            }
            V6Text {
                id: close
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.top: parent.top
                textStyle: "action"
                text: qsTr("Đóng")
                color: sheet.dark === Theme.dark ? Theme.accent : Theme.fixed(Theme.Accent, sheet.dark)
                TapHandler { onTapped: sheet.close() }
                KeyTarget {
                    objectName: "closeKey"
                    name: close.text
                    radius: 6
                    onActivated: sheet.close()
                }
            }
        }
        Flickable {
            id: flick
            width: parent.width
            height: Math.min(bodyItem.childrenRect.height,
                             sheet.parent ? sheet.parent.height * 0.9 - 120 - (footerText.visible ? footerText.height : 0) : 0)
            contentHeight: bodyItem.childrenRect.height
            interactive: sheet.scroll && contentHeight > height
            clip: true
            Item {
                id: bodyItem
                x: 20
                width: flick.width - 40
                height: childrenRect.height
            }
        }
        V6Text {
            id: footerText
            x: 20
            width: parent.width - 40
            visible: sheet.footer !== ""
            textStyle: "sub"
            text: sheet.footer
            color: sheet.fg2
            wrapMode: Text.WordWrap
        }
    }
}
