import QtQuick
import OrvelVPN

// The in-app web view: a top bar with the title and subtitle, the page
// below it. The browser (Qt WebEngine) is loaded only when this screen
// opens; where it is missing or cannot start, the address opens in the
// desktop's browser instead and the screen says so.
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
    readonly property bool settled: browser.status !== Loader.Loading
    readonly property bool fallback: browser.status === Loader.Error
                                     || (browser.item !== null && browser.item.failed)
    readonly property alias browser: browser
    property bool openedOutside: false

    // Hides the site's own header inside the client.
    readonly property string pageScript:
        "(function () { var s = document.createElement('style');" +
        " s.textContent = '#page-header { display: none; } #main-container { padding-top: 0 !important; }';" +
        " (document.head || document.documentElement).appendChild(s); })();"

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

    Loader {
        id: browser
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: page.url !== "" && WebViewSupport.available
        source: "WebBrowser.qml"
        onLoaded: {
            item.pageScript = page.pageScript
            item.url = page.url
        }
    }

    Column {
        objectName: "fallback"
        visible: page.fallback || !browser.active
        anchors.centerIn: browser
        width: parent.width - 48
        spacing: 12
        V6Text {
            objectName: "fallbackText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: page.openedOutside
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
    onFallbackChanged: if (fallback && url !== "" && !openedOutside) openedOutside = SupportModel.openWebLink(url)
    Component.onCompleted: if (!browser.active && url !== "") openedOutside = SupportModel.openWebLink(url)
}
