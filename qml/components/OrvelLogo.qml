import QtQuick
import OrvelVPN

// The brand artwork. kind: "tile" (the mark in a rounded square, size and
// radius), "bare" (the mark, size), "horizontal" (the long logo, height h)
// or "stacked" (the square logo, width w). Dark variants use the white
// artwork, and the on-navy mark for the tile.
Item {
    id: logo
    property string kind: "bare"
    property real size: 64
    property real radius: 0.28 * size
    property real h: 28
    property real w: 190
    property bool dark: Theme.dark

    readonly property string base: "qrc:/assets/brand/"
    readonly property string artwork: {
        switch (kind) {
        case "tile": return dark ? "orvelvpn-mark-onnavy.svg" : "orvelvpn-mark-color.svg"
        case "horizontal": return dark ? "orvelvpn-logo-horizontal-white.svg" : "orvelvpn-logo-horizontal-color.svg"
        case "stacked": return dark ? "orvelvpn-logo-stacked-white.svg" : "orvelvpn-logo-stacked-color.svg"
        default: return dark ? "orvelvpn-mark-white.svg" : "orvelvpn-mark-color.svg"
        }
    }

    implicitWidth: kind === "horizontal" ? h * 32 / 7 : kind === "stacked" ? w : size
    implicitHeight: kind === "horizontal" ? h : kind === "stacked" ? w : size
    width: implicitWidth
    height: implicitHeight

    SoftShadow {
        anchors.fill: parent
        visible: logo.kind === "tile"
        radius: logo.radius
        blur: V6Shadow.card.blur
        offsetY: V6Shadow.card.y
        color: Theme.cardShadow
    }
    Rectangle {
        anchors.fill: parent
        visible: logo.kind === "tile"
        radius: logo.radius
        color: logo.dark ? Theme.logoTileDark : Theme.logoTile
    }
    Image {
        anchors.fill: parent
        anchors.margins: logo.kind === "tile" ? 0.12 * logo.size : 0
        source: logo.base + logo.artwork
        sourceSize: Qt.size(Math.ceil(width), Math.ceil(height))
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
