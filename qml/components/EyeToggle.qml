import QtQuick
import OrvelVPN

// The eye button at the end of a hidden field: shows or hides what was typed.
Item {
    id: eye
    property bool hidden: true
    signal toggled()

    implicitWidth: 44
    implicitHeight: 44

    OrvelIcon {
        anchors.centerIn: parent
        name: eye.hidden ? "eye-off" : "eye"
        color: Theme.textSecondary
        size: 20
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: eye.toggled()
    }
    KeyTarget {
        objectName: "eyeKey"
        name: eye.hidden ? qsTr("Hiện mật khẩu") : qsTr("Ẩn mật khẩu")
        radius: 22
        onActivated: eye.toggled()
    }
}
