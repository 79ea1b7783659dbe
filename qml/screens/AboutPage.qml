import QtQuick
import OrvelVPN

// Route "AboutPage" (screen still to come).
PendingScreen {
    objectName: "AboutPage"
    title: qsTr("Giới thiệu")
}
