import QtQuick
import OrvelVPN

// One entry of the server list: flag, name, the profile's description or the
// protocol badge, the latency (servers only) and, when chosen, an accent
// border and a check mark. It looks like a tappable card but is made for a
// list of thousands that is scrolled a page per frame: as few items as the
// picture needs, the card's shadow as one cached image, and the tap ripple
// made only while it plays.
Item {
    id: row
    property int position: -1
    property string flag: "VN"
    property string name: ""
    property string info: ""
    property string badge: ""
    property string pingStatus: "unknown"
    property string latencyText: ""
    property bool selected: false
    property bool loadBalancing: false

    readonly property real radius: 24
    readonly property real padding: 14

    signal chosen(int position)

    implicitHeight: Math.max(72, Math.max(40, texts.implicitHeight) + 2 * padding)

    // The card shadow (the blurred image SoftShadow draws), spread by the
    // blur margin and moved down.
    Image {
        readonly property int margin: Math.ceil(3 * (V6Shadow.card.blur * 0.57735 + 0.5))
        x: -margin
        y: -margin + V6Shadow.card.y
        cache: true
        smooth: false
        source: row.width > 0 && row.height > 0
                ? "image://orvel/shadow/" + Math.round(row.width) + "/" + Math.round(row.height) + "/"
                  + row.radius + "/" + V6Shadow.card.blur + "/" + Theme.cardShadow.toString().substring(1)
                : ""
    }

    Rectangle {
        anchors.fill: parent
        radius: row.radius
        color: Theme.card
        border.width: 1
        border.color: row.selected ? Theme.accent : Theme.border
    }

    // The tap ripple, clipped to the card's rounded shape; it exists only
    // while it spreads and fades.
    Loader {
        id: ripple
        objectName: "ripple"
        anchors.fill: parent
        active: false
        property real cx: 0
        property real cy: 0
        sourceComponent: Canvas {
            id: canvas
            property real spread: 0
            property real strength: 0
            onSpreadChanged: requestPaint()
            onStrengthChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                if (strength <= 0)
                    return
                const r = row.radius
                ctx.beginPath()
                ctx.roundedRect(0.5, 0.5, width - 1, height - 1, r, r)
                ctx.clip()
                ctx.globalAlpha = strength
                ctx.fillStyle = Theme.textPrimary
                ctx.beginPath()
                ctx.arc(ripple.cx, ripple.cy, spread, 0, 2 * Math.PI)
                ctx.fill()
            }
            ParallelAnimation {
                running: true
                onFinished: ripple.active = false
                NumberAnimation { target: canvas; property: "spread"; from: 0; to: Math.hypot(row.width, row.height); duration: 320; easing.type: Easing.OutCubic }
                NumberAnimation { target: canvas; property: "strength"; from: 0.08; to: 0; duration: 420; easing.type: Easing.InQuad }
            }
        }
    }

    // A country code is the usual flag; the other kinds (an application
    // image, the automatic choices) are left to FlagIcon.
    readonly property bool countryFlag: !flag.startsWith("assets") && flag !== "AUTO" && flag !== "NO_SERVER"
    RoundFlag {
        id: flagIcon
        objectName: "flagCountry"
        x: row.padding
        anchors.verticalCenter: parent.verticalCenter
        visible: row.countryFlag
        asynchronous: true
        code: row.countryFlag ? row.flag : ""
        size: 40
    }
    Loader {
        x: row.padding
        anchors.verticalCenter: parent.verticalCenter
        active: !row.countryFlag
        sourceComponent: FlagIcon {
            flag: row.flag
            size: 40
        }
    }

    Column {
        id: texts
        anchors.left: flagIcon.right
        anchors.leftMargin: 12
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Text {
            objectName: "tileName"
            width: parent.width
            textFormat: Text.PlainText
            font: V6Type.font("bodyStrong")
            color: Theme.textPrimary
            text: row.name
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "tileInfo"
            visible: row.loadBalancing && row.info !== ""
            width: parent.width
            textFormat: Text.PlainText
            font: V6Type.font("sub")
            color: Theme.textSecondary
            text: row.info
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            maximumLineCount: 2
        }
        V6Badge {
            objectName: "tileBadge"
            visible: row.badge !== ""
            text: row.badge
            badgeStyle: "tint"
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: row.padding
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Text {
            objectName: "tileLatency"
            visible: !row.loadBalancing && text !== ""
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            font: V6Type.font("ping")
            text: row.latencyText
            color: row.pingStatus === "loading" ? Theme.accent : Theme.textSecondary
        }
        PingIndicator {
            objectName: "tileIndicator"
            visible: !row.loadBalancing
            anchors.verticalCenter: parent.verticalCenter
            status: row.pingStatus
        }
        OrvelIcon {
            objectName: "tileCheck"
            visible: row.selected
            anchors.verticalCenter: parent.verticalCenter
            name: "check"
            size: 20
            color: Theme.accent
        }
    }

    TapHandler {
        onTapped: (eventPoint) => {
            ripple.active = false
            ripple.cx = eventPoint.position.x
            ripple.cy = eventPoint.position.y
            ripple.active = true
            row.chosen(row.position)
        }
    }
    KeyTarget {
        objectName: "cardKey"
        name: row.name
        description: row.loadBalancing ? row.info : row.latencyText
        checkable: true
        checked: row.selected
        radius: row.radius
        onActivated: row.chosen(row.position)
    }
}
