import QtQuick
import OrvelVPN

// Makes the control it fills reachable with Tab and worked with Enter,
// Return or Space, outlines it while it has the keyboard focus, and names it
// for screen readers. Put it last inside the control so Tab meets controls
// in the order they are laid out.
Item {
    id: target
    property string name: ""
    property string description: ""
    property int role: Accessible.Button
    property bool checkable: false
    property bool checked: false
    property real radius: 12
    signal activated()

    anchors.fill: parent
    activeFocusOnTab: true
    Accessible.role: target.role
    Accessible.name: target.name
    Accessible.description: target.description
    Accessible.focusable: true
    Accessible.checkable: target.checkable
    Accessible.checked: target.checked
    Accessible.onPressAction: target.activated()
    Accessible.onToggleAction: target.activated()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            if (!event.isAutoRepeat)
                target.activated()
        }
    }

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: target.radius + 3
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
        visible: target.activeFocus
    }
}
