import QtQuick
import OrvelVPN

// The home route. Until the connection screen lands here it shows who is
// signed in and offers to sign out.
Item {
    id: page
    objectName: "HomeExPage"
    property string routePath: "/dashboard"
    // This visit's StateModel (a new one each time the route is entered).
    property QtObject stateModel: null
    readonly property bool settled: footer.hwid.finished

    Component.onDestruction: NavigatorUtil.releaseStateModel(stateModel)

    PageTopBar {
        id: bar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        title: ""
        OrvelLogo {
            anchors.centerIn: parent
            kind: "horizontal"
            h: 28
        }
    }
    TickRow {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 24
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 16
        OrvelCard {
            width: parent.width
            implicitHeight: 96
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 6
                V6Text { textStyle: "section"; text: "TÀI KHOẢN" }
                V6Text {
                    objectName: "accountEmail"
                    width: parent.width
                    textStyle: "cardTitle"
                    text: SessionController.email
                    elide: Text.ElideMiddle
                }
            }
        }
        OutlinedButton {
            objectName: "signOutButton"
            width: parent.width
            text: "Đăng xuất"
            onClicked: SessionController.signOut()
        }
    }

    HwidFooter {
        id: footer
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
    }
}
