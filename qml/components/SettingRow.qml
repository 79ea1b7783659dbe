import QtQuick
import OrvelVPN

// One row of a settings card: an icon tile, the title (and subtitle), and at
// the right a control, a text or a chevron. A row with a tap action answers
// over its whole width; without a control or trailing text it shows a
// chevron.
Item {
    id: row
    property string icon: "info"
    property string title: ""
    property string subtitle: ""
    // A subtitle that explains more than a few words wraps onto this many
    // lines.
    property int subtitleLines: 1
    property string trailingText: ""
    property bool tappable: false
    property bool danger: false
    property bool chevron: tappable && control.children.length === 0 && trailingText === ""
    default property alias controlData: control.data
    signal tapped()

    implicitHeight: Math.max(56, texts.implicitHeight + 20)

    Rectangle {
        id: tile
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 34
        height: 34
        radius: 10
        color: row.danger ? Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.12) : Theme.accentTint
        OrvelIcon {
            anchors.centerIn: parent
            name: row.icon
            size: 18
            color: row.danger ? Theme.error : Theme.accent
        }
    }
    Column {
        id: texts
        anchors.left: tile.right
        anchors.leftMargin: 12
        anchors.right: trailing.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        V6Text {
            width: parent.width
            textStyle: "bodyStrong"
            text: row.title
            color: row.danger ? Theme.error : Theme.textPrimary
            elide: Text.ElideRight
        }
        V6Text {
            objectName: "subtitleText"
            width: parent.width
            visible: row.subtitle !== ""
            textStyle: "sub"
            text: row.subtitle
            wrapMode: row.subtitleLines > 1 ? Text.WordWrap : Text.NoWrap
            maximumLineCount: row.subtitleLines
            elide: Text.ElideRight
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Item {
            id: control
            width: childrenRect.width
            height: childrenRect.height
            anchors.verticalCenter: parent.verticalCenter
        }
        V6Text {
            visible: row.trailingText !== ""
            anchors.verticalCenter: parent.verticalCenter
            textStyle: "sub"
            text: row.trailingText
        }
        OrvelIcon {
            visible: row.chevron
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron-right"
            size: 18
            color: Theme.textSecondary
        }
    }
    // A mouse area rather than a TapHandler: a modal dialog over the screen
    // must keep its taps from the rows underneath, and Qt Quick 6.4 lets
    // pointer handlers below a modal popup see them.
    MouseArea {
        anchors.fill: parent
        enabled: row.tappable
        onClicked: row.tapped()
    }
    KeyTarget {
        objectName: "rowKey"
        visible: row.tappable
        enabled: row.tappable
        name: row.title
        description: row.subtitle
        onActivated: row.tapped()
    }
}
