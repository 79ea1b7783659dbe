import QtQuick
import OrvelVPN

// The latency mark of a row: a small spinner while measuring, a green, amber
// or red dot for good, slow and timeout, and empty space when unknown.
Item {
    id: indicator
    // "loading", "unknown", "good", "slow" or "timeout".
    property string status: "unknown"
    // The design has no amber token; this is the slow-server colour.
    readonly property color slowColor: Theme.warning

    implicitWidth: 14
    implicitHeight: 14

    SpinnerRing {
        objectName: "pingSpinner"
        anchors.centerIn: parent
        visible: indicator.status === "loading"
        diameter: 14
        stroke: 2
    }
    Rectangle {
        objectName: "pingDot"
        anchors.centerIn: parent
        visible: indicator.status === "good" || indicator.status === "slow" || indicator.status === "timeout"
        width: 8
        height: 8
        radius: 4
        color: indicator.status === "good" ? Theme.success
             : indicator.status === "slow" ? indicator.slowColor
             : Theme.error
    }
}
