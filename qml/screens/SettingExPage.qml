import QtQuick
import OrvelVPN

// Route "SettingExPage" (screen still to come).
PendingScreen {
    objectName: "SettingExPage"
    title: qsTr("Cài đặt")
}
