import QtQuick
import OrvelVPN

// A ruler band 14 high under screen titles: ticks 8 apart, centred, every
// fifth one full height at 55 % accent, the others half height at 26 %.
Item {
    id: ticks
    implicitHeight: 14

    readonly property int count: Math.max(0, Math.floor(width / 8) + 1)
    readonly property real span: (count - 1) * 8
    readonly property real startX: (width - span) / 2

    Repeater {
        model: ticks.count
        delegate: Rectangle {
            readonly property bool major: index % 5 === 0
            width: 1.4
            radius: 0.7
            height: major ? ticks.height : ticks.height / 2
            x: ticks.startX + index * 8 - width / 2
            y: ticks.height - height
            color: Theme.accent
            opacity: major ? 0.55 : 0.26
        }
    }
}
