import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import OrvelVPN

// A card in the middle of the window over a dimmed backdrop (black at 55 %
// in the dark theme, 45 % in the light one). A tap outside dismisses it
// unless `dismissible` is off.
Popup {
    id: dialog
    property bool dismissible: true
    default property alias body: holder.data

    parent: T.Overlay.overlay
    modal: true
    focus: true
    width: parent ? Math.min(parent.width - 40, 420) : 0
    height: Math.min(holder.childrenRect.height + 2 * padding, parent ? parent.height - 40 : 0)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 20
    closePolicy: dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape

    T.Overlay.modal: Rectangle { color: Theme.dark ? Theme.scrimStrong : Theme.scrim }

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
            NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 220; easing.type: Easing.OutCubic }
        }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 160 }
    }

    background: Rectangle {
        radius: 24
        color: Theme.card
        border.width: 1
        border.color: Theme.border
    }
    contentItem: Item {
        // Escape closes it through its close policy; the Back key too.
        Shortcut {
            sequence: "Back"
            enabled: dialog.opened
            onActivated: dialog.close()
        }
        Item {
            id: holder
            width: parent.width
            height: childrenRect.height
        }
    }
}
