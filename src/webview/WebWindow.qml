import QtQuick
import QtQuick.Window
import QtWebEngine

// The page in a window of its own. The page script hides the site's own
// header, which the client's screen replaces.
Window {
    id: window
    width: 1000
    height: 760
    visible: true
    title: pageTitle !== "" ? pageTitle : "OrvelVPN"

    // Given by orvelvpn-web: the page, the window title ("" for the
    // product's name) and whether to report the page script's effect and quit.
    required property url pageUrl
    required property string pageTitle
    required property bool checkScript

    readonly property string pageScript:
        "(function () { var s = document.createElement('style');" +
        " s.textContent = '#page-header { display: none; } #main-container { padding-top: 0 !important; }';" +
        " (document.head || document.documentElement).appendChild(s); })();"
    readonly property string headerProbe:
        "(function () { var h = document.getElementById('page-header');" +
        " return h ? getComputedStyle(h).display : 'absent'; })();"

    WebEngineView {
        id: view
        anchors.fill: parent
        url: window.pageUrl
        onLoadingChanged: (request) => {
            if (request.status === WebEngineView.LoadSucceededStatus) {
                runJavaScript(window.pageScript, () => {
                    if (!window.checkScript)
                        return
                    runJavaScript(window.headerProbe, (display) => {
                        console.info(display === "none" ? "header hidden" : "header shown: " + display)
                        Qt.exit(0)
                    })
                })
            } else if (request.status === WebEngineView.LoadFailedStatus && window.checkScript) {
                console.warn("page not loaded: " + request.errorString)
                Qt.exit(3)
            }
        }
        onRenderProcessTerminated: (status, code) => {
            if (status !== WebEngineView.NormalTerminationStatus)
                Qt.exit(3)
        }
    }
}
