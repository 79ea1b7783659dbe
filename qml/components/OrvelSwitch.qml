import QtQuick
import OrvelVPN

// An on/off switch: an accent track with the knob on the right when on.
Item {
    id: sw
    property bool checked: false
    property string accessibleName: ""
    signal toggled(bool value)

    implicitWidth: 46
    implicitHeight: 28

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: sw.checked ? Theme.accent : Theme.segmentTrack
        Behavior on color { ColorAnimation { duration: 160 } }
    }
    Rectangle {
        width: sw.height - 6
        height: width
        radius: width / 2
        y: 3
        x: sw.checked ? sw.width - width - 3 : 3
        color: Theme.knob
        Behavior on x { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
    }
    MouseArea { anchors.fill: parent; onClicked: sw.toggled(!sw.checked) }
    KeyTarget {
        name: sw.accessibleName
        role: Accessible.CheckBox
        checkable: true
        checked: sw.checked
        radius: sw.height / 2
        onActivated: sw.toggled(!sw.checked)
    }
}
