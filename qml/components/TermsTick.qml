import QtQuick
import OrvelVPN

// The terms tick box of the registration sheet with its sentence and link.
Item {
    id: row
    property bool checked: false
    signal toggled()

    implicitWidth: 320
    implicitHeight: Math.max(24, sentence.implicitHeight)

    Rectangle {
        id: box
        objectName: "termsBox"
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        radius: 6
        color: row.checked ? Theme.accent : Theme.card
        border.width: row.checked ? 0 : 1.5
        border.color: Theme.border
        Behavior on color { ColorAnimation { duration: 150 } }
        OrvelIcon {
            anchors.centerIn: parent
            visible: row.checked
            name: "check"
            color: Theme.onPrimary
            size: 16
        }
    }
    Text {
        id: sentence
        anchors.left: box.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.StyledText
        wrapMode: Text.WordWrap
        color: Theme.textSecondary
        font: V6Type.ui(500, 14)
        text: qsTr("Tôi đã đọc và đồng ý %1").arg("<font color=\"" + Theme.accent + "\"><b>" + qsTr("Điều khoản dịch vụ") + "</b></font>")
    }
    // The link has no page of its own: the whole row ticks the box.
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.toggled()
    }
    KeyTarget {
        objectName: "termsKey"
        role: Accessible.CheckBox
        name: qsTr("Tôi đã đọc và đồng ý %1").arg(qsTr("Điều khoản dịch vụ"))
        checkable: true
        checked: row.checked
        radius: 6
        onActivated: row.toggled()
    }
}
