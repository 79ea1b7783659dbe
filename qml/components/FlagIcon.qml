import QtQuick
import OrvelVPN

// The round picture of a server's flag value: an application image for
// "assets/…", the automatic-choice icon for "AUTO", the automatic-mode icon
// for "NO_SERVER", otherwise a two-letter country code as a round flag.
Item {
    id: icon
    property string flag: ""
    property int size: 30
    readonly property string kind: flag.startsWith("assets") ? "asset"
                                 : flag === "AUTO" ? "auto"
                                 : flag === "NO_SERVER" ? "noServer"
                                 : "country"

    width: size
    height: size

    // The avatar: a transparent circle holding the picture.
    Rectangle {
        anchors.fill: parent
        radius: Math.min(width, height) / 2
        color: "transparent"
        clip: true

        Image {
            objectName: "flagAsset"
            visible: icon.kind === "asset"
            anchors.fill: parent
            sourceSize: Qt.size(icon.size, icon.size)
            fillMode: Image.PreserveAspectCrop
            source: icon.kind === "asset" ? "qrc:/" + icon.flag : ""
        }
    }

    Rectangle {
        visible: icon.kind === "auto" || icon.kind === "noServer"
        anchors.fill: parent
        radius: width / 2
        color: Theme.accentTint

        OrvelIcon {
            objectName: "flagAutoIcon"
            anchors.centerIn: parent
            name: icon.kind === "noServer" ? "shuffle" : "zap"
            size: Math.round(icon.size * 0.55)
            color: Theme.accent
        }
    }

    RoundFlag {
        objectName: "flagCountry"
        visible: icon.kind === "country"
        anchors.fill: parent
        code: icon.kind === "country" ? icon.flag : ""
        size: icon.size
    }
}
