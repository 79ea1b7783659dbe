import QtQuick
import OrvelVPN

// The small button inside the code field. Enabled: accent fill (85 % in the
// dark theme) and a white label; disabled: faint grey, faded label, no taps.
// The looks change over 150 ms.
Item {
    id: button
    property string label: qsTr("Gửi")
    signal clicked()

    implicitWidth: Math.max(64, text.implicitWidth + 24)
    implicitHeight: 44

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 38
        radius: 12
        color: button.enabled ? Theme.accent : Theme.segmentTrack
        opacity: button.enabled && Theme.dark ? 0.85 : 1
        Behavior on color { ColorAnimation { duration: 150 } }
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
    Text {
        textFormat: Text.PlainText
        id: text
        anchors.centerIn: parent
        text: button.label
        color: button.enabled ? Theme.onPrimary : Theme.textSecondary
        opacity: button.enabled ? 1 : 0.6
        font: V6Type.ui(800, 14)
        Behavior on color { ColorAnimation { duration: 150 } }
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    KeyTarget {
        objectName: "sendKey"
        name: button.label
        onActivated: button.clicked()
    }
}
