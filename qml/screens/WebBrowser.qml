import QtQuick
import QtWebEngine

// The embedded browser of the web view screen; a file of its own so that Qt
// WebEngine is loaded only when the screen opens.
Item {
    id: root
    property string url: ""
    property string pageScript: ""
    // The renderer could not start or went away.
    property bool failed: false
    readonly property alias view: view

    WebEngineView {
        id: view
        anchors.fill: parent
        url: root.url
        onLoadingChanged: (request) => {
            if (request.status === WebEngineView.LoadSucceededStatus && root.pageScript !== "")
                runJavaScript(root.pageScript)
        }
        onRenderProcessTerminated: (status, code) => {
            if (status !== WebEngineView.NormalTerminationStatus)
                root.failed = true
        }
    }
}
