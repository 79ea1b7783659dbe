import QtQuick
import OrvelVPN

// The page shell of the account, home, server list, settings and about
// screens: the page colour, the content padded 24 on every side and at least
// the available height minus 18. Scrollable, the content scrolls with 18 of
// space above it; otherwise it gets exactly the available height minus 18.
// Texts keep their own pixel sizes (no system text scaling applies).
Rectangle {
    id: shell
    property bool scrollable: true
    // Scrollable content grows with what it holds (its first child's height).
    property bool intrinsicHeight: true
    default property alias content: holder.data
    readonly property alias flickable: flick

    color: Theme.pageBackground

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.topMargin: shell.scrollable ? 18 : 0
        interactive: shell.scrollable && contentHeight > height
        clip: true
        contentWidth: width
        contentHeight: holder.height + 48
        boundsBehavior: Flickable.StopAtBounds

        Item {
            id: holder
            x: 24
            y: 24
            width: flick.width - 48
            readonly property real minHeight: Math.max(0, shell.height - 18 - 48)
            readonly property real wanted: children.length > 0 ? children[0].implicitHeight : 0
            height: shell.scrollable && shell.intrinsicHeight ? Math.max(minHeight, wanted) : minHeight
        }
    }
}
