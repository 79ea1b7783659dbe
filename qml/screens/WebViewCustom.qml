import QtQuick
import OrvelVPN

// The in-app web view: a top bar with the title and subtitle; the page
// itself in a window of its own (orvelvpn-web, started only when this screen
// opens and ended when it closes). Where that cannot run or show the page,
// the address opens in the desktop's browser instead and the screen says so.
Item {
    id: page
    objectName: "WebViewCustom"
    property string routePath: ""
    property string titleName: ""
    property string subtitleName: ""
    property string url: ""
    property var exitedUrlTest: null  // the "onExitedUrl" route argument
    property var callbackExitUrl: null
    property bool requiredClearCacheAndStorage: false
    // Shown in the web view's own window.
    property bool inWindow: false
    property bool failed: false
    readonly property bool fallback: !inWindow || failed
    property bool openedOutside: false

    Rectangle { anchors.fill: parent; color: Theme.pageBackground }

    Item {
        id: bar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        Rectangle {
            id: backButton
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 12
            color: Theme.card
            border.width: 1
            border.color: Theme.border
            OrvelIcon { anchors.centerIn: parent; name: "chevron-left"; size: 22; color: Theme.textPrimary }
            MouseArea { anchors.fill: parent; onClicked: NavigatorUtil.back() }
            KeyTarget { objectName: "backKey"; name: qsTr("Quay lại"); radius: 12; onActivated: NavigatorUtil.back() }
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 2 * 64
            V6Text {
                objectName: "titleText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textStyle: "title"
                text: page.titleName
                elide: Text.ElideRight
            }
            V6Text {
                objectName: "subtitleText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textStyle: "sub"
                text: page.subtitleName
                elide: Text.ElideRight
            }
        }
    }

    // The page's own window (orvelvpn-web). Closing it leaves this screen;
    // a page it cannot show opens in the desktop's browser.
    Connections {
        target: WebViewSupport
        function onEnded(failed) {
            if (failed) {
                page.failed = true
                if (!page.openedOutside)
                    page.openedOutside = SupportModel.openWebLink(page.url)
            } else {
                NavigatorUtil.back()
            }
        }
    }

    Item {
        id: content
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Column {
        objectName: "fallback"
        anchors.centerIn: content
        width: parent.width - 48
        spacing: 12
        V6Text {
            objectName: "fallbackText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: !page.fallback
                  ? qsTr("Trang đang mở trong một cửa sổ riêng.")
                  : page.openedOutside
                    ? qsTr("Trang đã được mở trong trình duyệt của máy.")
                    : qsTr("Không thể hiển thị trang trong ứng dụng.")
        }
        AccentButton {
            width: parent.width
            visible: page.url !== ""
            text: qsTr("Mở trong trình duyệt")
            onClicked: page.openedOutside = SupportModel.openWebLink(page.url)
        }
    }
    Component.onCompleted: {
        if (url === "")
            return
        if (WebViewSupport.available)
            inWindow = WebViewSupport.open(url, titleName)
        if (!inWindow)
            openedOutside = SupportModel.openWebLink(url)
    }
    Component.onDestruction: if (inWindow) WebViewSupport.close()
}
