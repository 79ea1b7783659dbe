import QtQuick
import OrvelVPN

// The design's card: radius 24, a 1-unit border, the fill and (optionally)
// the card shadow. With `tappable` it answers taps with a ripple clipped to
// its rounded shape and emits `tapped`.
Item {
    id: card
    default property alias contentData: body.data
    property real padding: 16
    property bool dark: Theme.dark
    property color fill: dark === Theme.dark ? Theme.card : Theme.fixed(Theme.Card, dark)
    property color borderColor: dark === Theme.dark ? Theme.border : Theme.fixed(Theme.Border, dark)
    property bool shadow: true
    property bool tappable: false
    // What a screen reader calls a tappable card, and whether it is the
    // chosen one.
    property string accessibleName: ""
    property string accessibleDescription: ""
    property bool selected: false
    readonly property real radius: 24

    signal tapped()

    implicitWidth: 2 * padding
    implicitHeight: body.childrenRect.height + 2 * padding

    SoftShadow {
        anchors.fill: parent
        visible: card.shadow
        radius: card.radius
        blur: V6Shadow.card.blur
        offsetY: V6Shadow.card.y
        color: card.dark === Theme.dark ? Theme.cardShadow : Theme.fixed(Theme.CardShadow, card.dark)
    }

    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: card.fill
        border.width: 1
        border.color: card.borderColor
    }

    Canvas {
        id: ripple
        anchors.fill: parent
        visible: card.tappable
        property real cx: 0
        property real cy: 0
        property real spread: 0
        property real strength: 0
        onSpreadChanged: requestPaint()
        onStrengthChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (strength <= 0)
                return
            const r = card.radius
            ctx.beginPath()
            ctx.roundedRect(0.5, 0.5, width - 1, height - 1, r, r)
            ctx.clip()
            ctx.globalAlpha = strength
            ctx.fillStyle = Theme.textPrimary
            ctx.beginPath()
            ctx.arc(cx, cy, spread, 0, 2 * Math.PI)
            ctx.fill()
        }
        ParallelAnimation {
            id: rippleAnim
            NumberAnimation { target: ripple; property: "spread"; from: 0; to: Math.hypot(card.width, card.height); duration: 320; easing.type: Easing.OutCubic }
            NumberAnimation { target: ripple; property: "strength"; from: 0.08; to: 0; duration: 420; easing.type: Easing.InQuad }
        }
    }

    Item {
        id: body
        anchors.fill: parent
        anchors.margins: card.padding
    }

    TapHandler {
        enabled: card.tappable
        onTapped: (eventPoint) => {
            ripple.cx = eventPoint.position.x
            ripple.cy = eventPoint.position.y
            rippleAnim.restart()
            card.tapped()
        }
    }
    KeyTarget {
        objectName: "cardKey"
        visible: card.tappable
        enabled: card.tappable
        name: card.accessibleName
        description: card.accessibleDescription
        checkable: true
        checked: card.selected
        radius: card.radius
        onActivated: card.tapped()
    }
}
