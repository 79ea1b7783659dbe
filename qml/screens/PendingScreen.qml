import QtQuick
import OrvelVPN

// A route whose screen is not built yet: its title and a way back.
Item {
    id: page
    property string routePath: ""
    property string title: ""

    PageTopBar {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        title: page.title
        showBack: true
        onBackTapped: NavigatorUtil.back()
    }
}
