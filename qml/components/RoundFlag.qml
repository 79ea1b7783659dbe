import QtQuick

// A country flag (two-letter code) cut to a circle; unknown codes show the
// neutral flag.
Image {
    property string code: ""
    property int size: 34

    width: size
    height: size
    sourceSize: Qt.size(size, size)
    source: "image://orvel/flag/" + (code.length === 2 ? code.toLowerCase() : "xx")
}
