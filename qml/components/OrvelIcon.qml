import QtQuick
import OrvelVPN

// A Lucide icon in one colour.
Image {
    property string name: "info"
    property color color: Theme.textPrimary
    property int size: 20

    width: size
    height: size
    sourceSize: Qt.size(size, size)
    source: "image://orvel/icon/" + name + "/" + color.toString().substring(1)
}
