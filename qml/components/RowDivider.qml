import QtQuick
import OrvelVPN

// The thin line between the rows of a settings card, inset past the icon.
Rectangle {
    height: 1
    color: Theme.divider
}
