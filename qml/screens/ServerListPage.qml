import QtQuick
import QtQuick.Controls.Basic
import OrvelVPN

// Choosing what the home screen connects to: the stored servers with their
// latency (location mode) or the load-balancing profiles. Closes with the
// chosen position; the back button closes it without a result.
Item {
    id: page
    objectName: "ServerListPage"
    property string routePath: ""
    property int selectedIndex: 0
    property bool loadBalancing: false
    // Called after a choice and after a successful download, so the opener
    // reloads its list (QML reserves on… names for handlers).
    property var refreshCallback: null
    readonly property alias controller: controller
    readonly property bool settled: initialised

    property bool initialised: false

    ServerListController {
        id: controller
        onRefreshRequested: {
            if (typeof page.refreshCallback === "function")
                page.refreshCallback()
        }
        onCloseRequested: (position) => NavigatorUtil.back(position)
    }

    Component.onCompleted: {
        controller.loadBalancing = page.loadBalancing
        controller.selectedIndex = page.selectedIndex
        controller.init()
        page.initialised = true
    }
    Component.onDestruction: controller.dispose()

    // Measuring starts once the first frame is on screen.
    Connections {
        target: page.Window.window
        enabled: page.initialised && !firstFrame.done
        function onFrameSwapped() { firstFrame.start() }
    }
    Timer {
        id: firstFrame
        property bool done: false
        interval: 0
        onTriggered: {
            if (done)
                return
            done = true
            controller.firstFrameShown()
        }
    }

    Item {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: 24
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        height: 56

        Rectangle {
            id: backButton
            objectName: "backButton"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            radius: 14
            color: Theme.card
            border.width: 1
            border.color: Theme.border
            OrvelIcon {
                anchors.centerIn: parent
                name: "chevron-left"
                size: 22
            }
            TapHandler { onTapped: NavigatorUtil.back() }
            KeyTarget {
                objectName: "backKey"
                name: qsTr("Quay lại")
                radius: 14
                onActivated: NavigatorUtil.back()
            }
        }
        V6Text {
            objectName: "pageTitle"
            anchors.left: backButton.right
            anchors.right: refreshButton.left
            anchors.margins: 12
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            textStyle: "title"
            // The load-balancing title is long: shrink before eliding.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 14
            elide: Text.ElideRight
            text: controller.title
        }
        Rectangle {
            id: refreshButton
            objectName: "refreshButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            radius: 14
            color: Theme.card
            border.width: 1
            border.color: Theme.border
            OrvelIcon {
                objectName: "refreshIcon"
                anchors.centerIn: parent
                name: controller.isRefreshing ? "hourglass" : "refresh-cw"
                size: 20
            }
            TapHandler { onTapped: controller.refresh() }
            KeyTarget {
                objectName: "refreshKey"
                name: qsTr("Làm mới")
                radius: 14
                onActivated: controller.refresh()
            }
        }
    }

    AuthField {
        id: search
        objectName: "searchField"
        anchors.top: header.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        hint: controller.searchHint
        onEdited: (text) => controller.query = text
        OrvelIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 20
            color: Theme.textSecondary
        }
    }

    ListView {
        id: list
        objectName: "serverList"
        anchors.top: search.bottom
        anchors.topMargin: 16
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        leftMargin: 24
        rightMargin: 24
        bottomMargin: 24
        spacing: 10
        clip: true
        visible: controller.count > 0
        model: controller.model
        boundsBehavior: Flickable.StopAtBounds
        // A row leaving the screen is kept and filled with the next one.
        reuseItems: true
        // A new search shows its first matches.
        Connections {
            target: controller
            function onQueryChanged() { list.positionViewAtBeginning() }
        }
        delegate: ServerRow {
            required position
            required name
            required info
            required flag
            required badge
            required pingStatus
            required latencyText
            required selected
            objectName: "tile_" + position
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            loadBalancing: controller.loadBalancing
            onChosen: (chosenPosition) => controller.select(chosenPosition)
        }
    }

    V6Text {
        objectName: "emptyText"
        visible: controller.count === 0
        anchors.centerIn: list
        textStyle: "sub"
        horizontalAlignment: Text.AlignHCenter
        text: controller.emptyText
    }
}
