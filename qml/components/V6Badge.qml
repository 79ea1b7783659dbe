import QtQuick
import OrvelVPN

// A pill with upper-case text. badgeStyle "outline": accent border and text;
// "tint": accent at 12 % as fill, accent text.
Rectangle {
    id: badge
    property string text: ""
    property string badgeStyle: "outline"

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: badgeStyle === "tint" ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : "transparent"
    border.width: badgeStyle === "outline" ? 1.2 : 0
    border.color: Theme.accent

    Text {
        textFormat: Text.PlainText
        id: label
        anchors.centerIn: parent
        text: badge.text.toUpperCase()
        color: Theme.accent
        font.family: V6Type.uiFamily
        font.weight: 800
        font.pixelSize: 10
        font.letterSpacing: 0.4
    }
}
