import QtQuick
import OrvelVPN

// The connect switch: a 172 x 94 track with a knob that carries the mark.
// It never changes itself: a tap hands the opposite value to `changeCallback`
// and the owner sets `on`. Taps are ignored without a callback or while busy.
Item {
    id: toggle
    property bool on: false
    property bool busy: false
    property var changeCallback: null

    implicitWidth: 172
    implicitHeight: 94

    readonly property real pad: 6
    readonly property real knobSize: 82

    SoftShadow {
        anchors.fill: parent
        radius: 47
        blur: toggle.on ? 22 : V6Shadow.card.blur
        offsetY: toggle.on ? 10 : V6Shadow.card.y
        color: toggle.on ? Theme.successGlow : Theme.cardShadow
    }
    Rectangle {
        id: track
        anchors.fill: parent
        radius: 47
        color: toggle.on ? Theme.success : Theme.segmentTrack
        Behavior on color { ColorAnimation { duration: 260; easing.type: Easing.InOutQuad } }
    }

    Item {
        id: knob
        objectName: "knob"
        width: toggle.knobSize
        height: toggle.knobSize
        y: toggle.pad
        x: toggle.on ? toggle.width - toggle.pad - width : toggle.pad
        Behavior on x { NumberAnimation { duration: 260; easing.type: Easing.InOutQuad } }

        SoftShadow {
            anchors.fill: parent
            radius: width / 2
            blur: 10
            offsetY: 4
            color: Theme.knobShadow
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.knob
        }
        Image {
            anchors.centerIn: parent
            width: 44
            height: 44
            sourceSize: Qt.size(44, 44)
            source: toggle.on ? "qrc:/assets/brand/orvelvpn-mark-color.svg" : "qrc:/assets/brand/orvelvpn-mark-black.svg"
        }
        SpinnerRing {
            objectName: "busyRing"
            anchors.centerIn: parent
            diameter: 74
            stroke: 3.5
            color: Theme.accent
            visible: toggle.busy
        }
    }

    function tap() {
        if (toggle.busy || typeof toggle.changeCallback !== "function")
            return
        toggle.changeCallback(!toggle.on)
    }

    TapHandler { onTapped: toggle.tap() }
    KeyTarget {
        objectName: "toggleKey"
        name: toggle.on ? qsTr("Ngắt kết nối") : qsTr("Kết nối")
        checkable: true
        checked: toggle.on
        radius: 47
        onActivated: toggle.tap()
    }
}
