import QtQuick
import OrvelVPN

// The blurred shadow of a rounded rectangle, drawn from a pre-blurred image
// so it looks the same with every renderer. Put it behind the shape, with
// the shape's size; it spreads by the blur margin and moves down by offsetY.
Item {
    id: root
    property real radius: 24
    property real blur: 16
    property real offsetY: 8
    property color color: Theme.cardShadow

    readonly property int margin: Math.ceil(3 * (blur > 0 ? blur * 0.57735 + 0.5 : 0))

    function hex(c) {
        return c.toString().substring(1)
    }

    Image {
        x: -root.margin
        y: -root.margin + root.offsetY
        visible: root.width > 0 && root.height > 0 && root.color.a > 0
        cache: true
        smooth: false
        source: visible ? "image://orvel/shadow/" + Math.round(root.width) + "/" + Math.round(root.height) + "/"
                          + root.radius + "/" + root.blur + "/" + root.hex(root.color) : ""
    }
}
