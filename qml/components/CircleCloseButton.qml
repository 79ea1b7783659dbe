import QtQuick
import OrvelVPN

// A round close button.
Rectangle {
    id: button
    signal tapped()
    width: 34
    height: 34
    radius: 17
    color: Theme.segmentTrack
    OrvelIcon { anchors.centerIn: parent; name: "x"; size: 18; color: Theme.textSecondary }
    TapHandler { onTapped: button.tapped() }
    KeyTarget { name: qsTr("Đóng"); radius: 17; onActivated: button.tapped() }
}
