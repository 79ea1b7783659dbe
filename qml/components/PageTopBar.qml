import QtQuick
import OrvelVPN

// A transparent top bar with a centred title and an optional back arrow.
Item {
    id: bar
    property string title: "OrvelVPN"
    property bool showBack: false
    signal backTapped()

    implicitHeight: 56

    OrvelIcon {
        visible: bar.showBack
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron-left"
        size: 24
        color: Theme.textPrimary
        TapHandler { onTapped: bar.backTapped() }
        KeyTarget {
            objectName: "backKey"
            enabled: bar.showBack
            name: qsTr("Quay lại")
            onActivated: bar.backTapped()
        }
    }
    V6Text {
        anchors.centerIn: parent
        textStyle: "title"
        text: bar.title
    }
}
