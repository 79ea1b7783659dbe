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

    // Keeps what has the keyboard focus in view: Tab on a screen taller than
    // the window scrolls to the control it reaches.
    function reveal(item) {
        if (!shell.scrollable || !item)
            return
        let inside = false
        for (let p = item; p && !inside; p = p.parent)
            inside = p === holder
        if (!inside)
            return
        // The page's own padding: the first control brings back the top.
        const margin = 24
        const top = item.mapToItem(flick.contentItem, 0, 0).y - margin
        const bottom = top + item.height + 2 * margin
        const most = Math.max(0, flick.contentHeight - flick.height)
        if (top < flick.contentY)
            flick.contentY = Math.max(0, Math.min(most, top))
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.max(0, Math.min(most, bottom - flick.height))
    }
    Connections {
        target: shell.Window.window
        function onActiveFocusItemChanged() { shell.reveal(shell.Window.window.activeFocusItem) }
    }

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
