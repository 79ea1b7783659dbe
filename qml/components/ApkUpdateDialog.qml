import QtQuick
import QtQuick.Controls.Basic
import OrvelVPN

// "Cập nhật ứng dụng": the newer version and its download state. Packages
// are installed only on Android, so here "Tải APK" and "Thử lại" only say so;
// "Mở trang tải về" opens the manifest's link in the browser, where a
// desktop user gets the update. A tap outside does not dismiss it.
ModalCard {
    id: dialog
    objectName: "updateDialog"
    dismissible: false
    property string link: ""
    property var versionCode: 0
    property string versionName: ""
    // The download state; on the desktop only the message ever changes.
    property bool downloading: false
    property bool installing: false
    property string message: ""
    property string downloadedFile: ""

    function resetDownload() {
        downloading = false
        installing = false
        message = ""
        downloadedFile = ""
    }
    function startDownload() {
        message = qsTr("Chỉ hỗ trợ tải & cài APK trên Android.")
    }

    Column {
        width: parent.width
        spacing: 14
        Item {
            width: parent.width
            height: 36
            V6Text {
                anchors.verticalCenter: parent.verticalCenter
                textStyle: "cardTitle"
                text: qsTr("Cập nhật ứng dụng")
            }
            CircleCloseButton {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                onTapped: dialog.close()
            }
        }
        Rectangle {
            width: parent.width
            height: versionColumn.implicitHeight + 24
            radius: 14
            color: Theme.accentTint
            Column {
                id: versionColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 4
                V6Text {
                    objectName: "versionLine"
                    width: parent.width
                    textStyle: "bodyStrong"
                    wrapMode: Text.WordWrap
                    text: qsTr("Phiên bản mới: ") + dialog.versionName + " (" + dialog.versionCode + ")"
                }
                V6Text { width: parent.width; textStyle: "sub"; wrapMode: Text.WordWrap; text: qsTr("Tải file APK và cài đặt trực tiếp.") }
            }
        }
        Rectangle {
            width: parent.width
            height: statusColumn.implicitHeight + 24
            radius: 14
            color: "transparent"
            border.width: 1
            border.color: Theme.border
            Column {
                id: statusColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                Row {
                    spacing: 8
                    OrvelIcon { name: "download"; size: 18; color: Theme.textSecondary }
                    V6Text { textStyle: "bodyStrong"; text: qsTr("Chưa tải") }
                }
                Rectangle {
                    width: parent.width
                    height: 6
                    radius: 3
                    color: Theme.segmentTrack
                }
                V6Text { textStyle: "sub"; text: qsTr("Đã tải: ") + "0 B" }
                V6Text {
                    objectName: "updateMessage"
                    visible: dialog.message !== ""
                    width: parent.width
                    wrapMode: Text.WordWrap
                    textStyle: "sub"
                    color: Theme.error
                    text: dialog.message
                }
            }
        }
        AccentButton {
            objectName: "retryButton"
            visible: dialog.message !== "" && !dialog.downloading && !dialog.installing
            width: parent.width
            text: qsTr("Thử lại")
            onClicked: {
                dialog.resetDownload()
                dialog.startDownload()
            }
        }
        Row {
            width: parent.width
            spacing: 12
            OutlinedButton {
                objectName: "closeButton"
                width: (parent.width - 12) / 2
                text: qsTr("Đóng")
                onClicked: dialog.close()
            }
            Button {
                id: apkButton
                objectName: "apkButton"
                width: (parent.width - 12) / 2
                implicitHeight: 54
                text: qsTr("Tải APK")
                font: V6Type.font("action")
                onClicked: {
                    if (dialog.downloadedFile !== "" && dialog.message === "")
                        dialog.resetDownload()
                    dialog.startDownload()
                }
                Keys.onReturnPressed: (event) => { event.accepted = true; clicked() }
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: apkButton.text
                    font: apkButton.font
                    color: Theme.onAccent
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 16
                    color: Theme.actionGreen
                    border.width: apkButton.visualFocus ? 2 : 0
                    border.color: Theme.accent
                }
            }
        }
        OutlinedButton {
            objectName: "openLinkButton"
            visible: dialog.link !== ""
            width: parent.width
            text: qsTr("Mở trang tải về")
            onClicked: SupportModel.openWebLink(dialog.link)
        }
    }
}
