import QtQuick
import OrvelVPN

// A spinning three-quarter ring.
Image {
    id: ring
    property int diameter: 32
    property real stroke: 3
    property color color: Theme.accent
    property bool running: visible

    width: diameter
    height: diameter
    sourceSize: Qt.size(diameter, diameter)
    source: "image://orvel/ring/" + stroke + "/" + color.toString().substring(1)

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: ring.running
    }
}
