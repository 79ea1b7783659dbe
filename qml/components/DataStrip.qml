import QtQuick
import OrvelVPN

// Figures side by side in a bordered card (radius 20): equal-width cells
// separated by thin dividers inset 12 at top and bottom.
Item {
    id: strip
    default property list<StripCell> cells
    property bool dark: Theme.dark

    implicitHeight: 84

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: strip.dark === Theme.dark ? Theme.card : Theme.fixed(Theme.Card, strip.dark)
        border.width: 1
        border.color: strip.dark === Theme.dark ? Theme.border : Theme.fixed(Theme.Border, strip.dark)
    }

    readonly property real cellWidth: cells.length > 0 ? width / cells.length : width

    Component.onCompleted: layout()
    onWidthChanged: layout()
    onHeightChanged: layout()
    onCellsChanged: layout()

    function layout() {
        for (let i = 0; i < cells.length; ++i) {
            const c = cells[i]
            c.parent = strip
            c.x = i * cellWidth
            c.y = 0
            c.width = cellWidth
            c.height = height
        }
    }

    Repeater {
        model: Math.max(0, strip.cells.length - 1)
        delegate: Rectangle {
            objectName: "divider"
            x: (index + 1) * strip.cellWidth
            y: 12
            width: 1
            height: strip.height - 24
            color: strip.dark === Theme.dark ? Theme.divider : Theme.fixed(Theme.Divider, strip.dark)
        }
    }
}
