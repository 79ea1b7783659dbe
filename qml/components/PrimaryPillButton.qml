import QtQuick
import OrvelVPN

// The main button of the account screens: full width, 65 high, fully
// rounded, accent fill with a glow. While loading it shows falling dots and
// ignores taps; loading or without an action it is drawn at 70 % opacity.
Item {
    id: button
    property string label: ""
    property bool loading: false
    property bool hasAction: true
    readonly property color fill: Theme.primary
    signal clicked()

    implicitWidth: 320
    implicitHeight: 65
    opacity: loading || !hasAction ? 0.7 : 1

    SoftShadow {
        anchors.fill: parent
        radius: button.height / 2
        blur: 18
        offsetY: 8
        color: Qt.rgba(button.fill.r, button.fill.g, button.fill.b, 0.35)
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: button.fill
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.onPrimary
            opacity: area.pressed ? 0.12 : 0
        }
    }

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        visible: !button.loading
        text: button.label
        color: Theme.onPrimary
        font: V6Type.ui(800, 17, 0.8)
    }

    Row {
        id: dots
        objectName: "loadingDots"
        anchors.centerIn: parent
        visible: button.loading
        spacing: 8
        Repeater {
            model: 3
            Item {
                width: 9
                height: 24
                Rectangle {
                    id: dot
                    width: 9
                    height: 9
                    radius: 4.5
                    color: Theme.onPrimary
                    // Each dot falls from the top to the bottom and fades,
                    // one after another.
                    SequentialAnimation {
                        running: button.loading && button.visible
                        loops: Animation.Infinite
                        PauseAnimation { duration: index * 140 }
                        ParallelAnimation {
                            NumberAnimation { target: dot; property: "y"; from: 0; to: 15; duration: 420; easing.type: Easing.InQuad }
                            NumberAnimation { target: dot; property: "opacity"; from: 1; to: 0.2; duration: 420 }
                        }
                        PropertyAction { target: dot; property: "y"; value: 0 }
                        PropertyAction { target: dot; property: "opacity"; value: 1 }
                        PauseAnimation { duration: (2 - index) * 140 + 120 }
                    }
                }
            }
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: !button.loading && button.hasAction
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    KeyTarget {
        objectName: "buttonKey"
        name: button.label
        radius: button.height / 2
        onActivated: if (!button.loading && button.hasAction) button.clicked()
    }
}
