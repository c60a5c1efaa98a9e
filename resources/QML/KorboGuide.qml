import QtQuick 2.12

// The guide book of the program. Each element's object name is the tag of
// the widgets it covers.
GuideBook {
    name: "Korbo guide book"

    GuidePage {
        name: "The main window guide"
        objectName: "GUIDEPAGE_MAINWINDOW"

        GuideElement {
            objectName: "GUIDE_CANVAS"
            caption: "Canvas"
            GuideElementView {}
        }
        GuideElement {
            objectName: "GUIDE_PROJECT_EXPLORER"
            caption: "Project explorer"
            GuideElementView {}
        }
        GuideElement {
            objectName: "GUIDE_PROJECT_EXPLORER_ADDBTNS"
            caption: "Adding elements"
            GuideElementView {}
        }
        GuideElement {
            objectName: "GUIDE_PROJECT_EXPLORER_BOTBTNS"
            caption: "Remove elements"
            GuideElementView {}
        }
        GuideElement {
            objectName: "GUIDE_TOOL_SETTINGS_BAR"
            caption: "The current tool settings"
            GuideElementView {}
        }
    }

    GuidePage {
        name: "The media manager guide"
    }
}
