import QtQuick
import OrvelVPN

// A round avatar with two initials, or a person icon when there are none.
Rectangle {
    property string initials: ""
    width: 56
    height: 56
    radius: width / 2
    color: Theme.accentTint
    border.width: 1
    border.color: Theme.border
    V6Text {
        anchors.centerIn: parent
        visible: parent.initials !== ""
        text: parent.initials
        font: V6Type.ui(800, 20)
        color: Theme.accent
    }
    OrvelIcon {
        anchors.centerIn: parent
        visible: parent.initials === ""
        name: "user"
        size: 26
        color: Theme.accent
    }
}
