import QtQuick
import OrvelVPN

// "Thông tin ứng dụng": the logo, the name and version, the support and
// website rows, and the deployment's footer notice.
Item {
    id: page
    objectName: "AboutPage"
    property string routePath: ""
    readonly property bool settled: true
    readonly property string versionName: SupportModel.versionName

    AuthExactShellV2 {
        anchors.fill: parent

        Column {
            width: parent.width
            spacing: 16

            Item {
                width: parent.width
                height: 44
                Rectangle {
                    id: backButton
                    objectName: "backButton"
                    width: 44
                    height: 44
                    radius: 14
                    color: Theme.card
                    border.width: 1
                    border.color: Theme.border
                    OrvelIcon { anchors.centerIn: parent; name: "chevron-left"; size: 22; color: Theme.textPrimary }
                    MouseArea { anchors.fill: parent; onClicked: NavigatorUtil.back() }
                    KeyTarget { objectName: "backKey"; name: qsTr("Quay lại"); radius: 14; onActivated: NavigatorUtil.back() }
                }
                V6Text {
                    anchors.left: backButton.right
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: "h2"
                    text: qsTr("Thông tin ứng dụng")
                }
            }

            Column {
                width: parent.width
                spacing: 8
                topPadding: 16
                bottomPadding: 8
                OrvelLogo { anchors.horizontalCenter: parent.horizontalCenter; kind: "bare"; size: 96 }
                V6Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    textStyle: "h2"
                    text: "OrvelVPN"
                }
                V6Text {
                    objectName: "versionLine"
                    anchors.horizontalCenter: parent.horizontalCenter
                    textStyle: "sub"
                    text: page.versionName === "" ? qsTr("Phiên bản...") : qsTr("Phiên bản ") + page.versionName
                }
            }

            V6Text { textStyle: "section"; text: qsTr("LIÊN HỆ & HỖ TRỢ") }
            Column {
                width: parent.width
                SettingRow {
                    objectName: "aboutSupportRow"
                    width: parent.width
                    icon: "headphones"
                    title: qsTr("Hỗ trợ kỹ thuật")
                    tappable: true
                    onTapped: DialogHub.showAdminContactDialog()
                }
                RowDivider { width: parent.width }
                SettingRow {
                    objectName: "websiteRow"
                    width: parent.width
                    icon: "globe"
                    title: "Website"
                    tappable: true
                    onTapped: SupportModel.openLink(SupportModel.website)
                }
                RowDivider { width: parent.width }
            }
            Item { width: 1; height: 24 }
            V6Text {
                objectName: "footerNotice"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textStyle: "sub"
                text: SupportModel.footerNotice
            }
        }
    }
}
