import QtQuick
import OrvelVPN

// The in-app web view's route. Holds its parameters; the browser itself is
// still to come.
PendingScreen {
    objectName: "WebViewCustom"
    property string titleName: ""
    property string subtitleName: ""
    property string url: ""
    property var exitedUrlTest: null  // the "onExitedUrl" route argument
    property var callbackExitUrl: null
    property bool requiredClearCacheAndStorage: false
    title: titleName
}
