import QtQuick
import QtQuick.Controls.Basic
import OrvelVPN

// The start gate: shows "loading" for 500 ms after its first frame, then
// sends the user home, to the login screen or into onboarding.
Item {
    id: page
    objectName: "DefaultAuthPage"
    property string routePath: "/"
    // Off in tests that look at the gate itself.
    property bool autoLeave: true

    PageTopBar {
        id: bar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        title: "OrvelVPN"
    }

    Column {
        anchors.centerIn: parent
        spacing: 18
        V6Text {
            anchors.horizontalCenter: parent.horizontalCenter
            textStyle: "body"
            text: S.loading
        }
        SpinnerRing {
            anchors.horizontalCenter: parent.horizontalCenter
            diameter: 36
            stroke: 3.5
        }
    }

    Timer {
        id: wait
        interval: 500
        onTriggered: {
            // Gone or covered meanwhile: leave the decision to whoever is on top.
            if (page.StackView.status !== StackView.Active)
                return
            SessionController.leaveGate()
        }
    }

    Connections {
        id: firstFrame
        target: page.Window.window
        enabled: page.autoLeave
        function onFrameSwapped() {
            firstFrame.enabled = false
            wait.start()
        }
    }
}
