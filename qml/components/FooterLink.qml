import QtQuick
import OrvelVPN

// An underlined link in the settings footer.
V6Text {
    id: link
    signal tapped()
    textStyle: "sub"
    font.underline: true
    color: Theme.accent
    MouseArea { anchors.fill: parent; onClicked: link.tapped() }
    KeyTarget {
        name: link.text
        role: Accessible.Link
        radius: 4
        onActivated: link.tapped()
    }
}
